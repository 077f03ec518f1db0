// Plug-in hosting as the engine's benchmarks see it until hosting provides these services: no
// outside module is present, so a benchmark song holds built-in plug-ins only.
#include "plugins/PluginPresence.h"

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

} // namespace quillvane
