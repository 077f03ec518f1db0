#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

namespace quillvane
{

// What every loader of outside plug-ins shares: the process-wide switch that allows them (off
// for a safe start after a crash), and the load observer through which the application notes
// which plug-in is loading, so that the next start can name the one that was loading when a
// session died.

// Atomic; on at start. Any thread.
[[nodiscard]] bool outsidePluginsEnabled() noexcept;
void setOutsidePluginsEnabled(bool enabled) noexcept;

// Replaces the observer (an empty function clears it). The observer is always called outside
// the lock, on the loading thread, so it may itself replace the observer.
void setPluginLoadObserver(std::function<void(const std::string&)> observer);
// Calls the observer, if any, with `name`; whatever it throws is dropped.
void notifyPluginLoad(const std::string& name) noexcept;

// Tells the observer the name while it lives and "" when it ends, also when an exception is
// passing. An empty name tells nothing.
class PluginLoadScope
{
public:
    explicit PluginLoadScope(const std::string& name);
    ~PluginLoadScope();
    PluginLoadScope(const PluginLoadScope&) = delete;
    PluginLoadScope& operator=(const PluginLoadScope&) = delete;

private:
    bool active = false;
};

// The first registered format named exactly `name`; std::runtime_error "Unsupported plug-in
// format: " + name + ". Choose VST3 or AudioUnit." otherwise.
[[nodiscard]] juce::AudioPluginFormat& findPluginFormat(juce::AudioPluginFormatManager& formats,
                                                        const std::string& name);

// A copy whose VST3 module path has passed the path rules. The base is empty: the catalog
// stores absolute paths, so a relative one (which would depend on the working folder) is
// refused with the rules' std::invalid_argument. Other formats are copied unchanged.
[[nodiscard]] juce::PluginDescription normalizeVST3Description(const juce::PluginDescription& description);

} // namespace quillvane
