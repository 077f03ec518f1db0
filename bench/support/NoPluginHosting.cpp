// Plug-in hosting as the engine's benchmarks see it until hosting provides these services: no
// outside module is present and no built-in processor can be made, so a benchmark song holds no
// plug-ins.
#include "plugins/BuiltinProcessorFactory.h"
#include "plugins/PluginPresence.h"

#include <stdexcept>

namespace quillvane
{

bool hostedPluginStillExists(juce::AudioPluginFormatManager&, const PluginState&)
{
    return false;
}

std::string resolvePluginModulePath(const PluginState& state)
{
    return state.identifier;
}

std::unique_ptr<juce::AudioPluginInstance> createBuiltinProcessor(const PluginState& state)
{
    throw std::runtime_error("No built-in processors in the engine's benchmarks: " + state.identifier);
}

} // namespace quillvane
