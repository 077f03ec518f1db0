#include "plugins/PluginHost.h"

#include <stdexcept>

namespace quillvane
{

PluginHost::PluginHost() = default;
PluginHost::~PluginHost() = default;

void requireMainThread()
{
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
        throw std::logic_error("Plug-in controls must run on the application main thread.");
}

std::unique_ptr<PluginHost> makePluginHost()
{
    // When JUCE already runs, a wrong thread is refused before the initialiser is touched: its
    // instance count is not thread-safe, and on a worker it must not be the last to let go.
    // When nothing runs yet, the initialiser makes the caller the message thread.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        requireMainThread();
    auto host = std::make_unique<PluginHost>();
    requireMainThread();
    host->formatManager.addFormat(new juce::VST3PluginFormat());
    return host;
}

} // namespace quillvane
