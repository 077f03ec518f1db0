/*
 * Holds the process-wide state that plug-in loaders share: an atomic switch for outside plug-ins,
 * and one observer, guarded by a mutex, that hears which plug-in is loading. notifyPluginLoad
 * copies the observer under the lock and calls the copy after the lock is released.
 * PluginLoadScope pairs a notify with the name and a later notify with an empty string.
 * findPluginFormat and normalizeVST3Description are the lookup and path check done before an
 * instance is created.
 */
#include "plugins/PluginLoading.h"

#include "plugins/VST3PathRules.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

std::atomic<bool> outsidePluginsSwitch { true };

struct LoadObserver
{
    std::mutex mutex;
    std::function<void(const std::string&)> observer;
};

LoadObserver& loadObserver()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe.
    static LoadObserver instance;
    return instance;
}

} // namespace

bool outsidePluginsEnabled() noexcept
{
    return outsidePluginsSwitch.load();
}

void setOutsidePluginsEnabled(bool enabled) noexcept
{
    outsidePluginsSwitch.exchange(enabled);
}

void setPluginLoadObserver(std::function<void(const std::string&)> observer)
{
    auto& shared = loadObserver();
    // The old observer is moved into this local and destroyed when the function returns, after the
    // lock is gone, so its destructor never runs under the mutex.
    std::function<void(const std::string&)> replaced;
    {
        const std::lock_guard lock(shared.mutex);
        replaced = std::exchange(shared.observer, std::move(observer));
    }
}

void notifyPluginLoad(const std::string& name) noexcept
{
    try
    {
        std::function<void(const std::string&)> copy;
        {
            auto& shared = loadObserver();
            const std::lock_guard lock(shared.mutex);
            // Only the copy happens under the lock. The call below runs unlocked, so the observer
            // may call setPluginLoadObserver without deadlocking.
            copy = shared.observer;
        }
        if (copy)
            copy(name);
    }
    catch (...)
    {
        // The observer only records; a failure there must not stop or fail a load.
    }
}

PluginLoadScope::PluginLoadScope(const std::string& name)
{
    // active stays false, so the destructor sends nothing either.
    if (name.empty())
        return;
    notifyPluginLoad(name);
    active = true;
}

PluginLoadScope::~PluginLoadScope()
{
    if (active)
        notifyPluginLoad({});
}

juce::AudioPluginFormat& findPluginFormat(juce::AudioPluginFormatManager& formats, const std::string& name)
{
    const auto wanted = juce::String::fromUTF8(name.c_str());
    // Names are compared exactly, and formats are checked in registration order, so the first
    // match wins.
    for (int index = 0; index < formats.getNumFormats(); ++index)
        if (auto* format = formats.getFormat(index); format != nullptr && format->getName() == wanted)
            return *format;
    throw std::runtime_error("Unsupported plug-in format: " + name + ". Choose VST3 or AudioUnit.");
}

juce::PluginDescription normalizeVST3Description(const juce::PluginDescription& description)
{
    juce::PluginDescription copy = description;
    // Only VST3 paths go through the rules. The empty base makes any relative path throw
    // std::invalid_argument.
    if (copy.pluginFormatName == "VST3")
        copy.fileOrIdentifier =
            juce::String::fromUTF8(validateVST3PosixPath(copy.fileOrIdentifier.toStdString(), {}).c_str());
    return copy;
}

} // namespace quillvane
