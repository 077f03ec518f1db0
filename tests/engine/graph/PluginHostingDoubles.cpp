// Plug-in hosting's services as the engine's tests need them: a module exists when the test
// lists its path; the module path is the slot's identifier. Built-in processors are the
// instruments library's own (the tests install their own processor factory where it matters).
#include "PluginHostingDoubles.h"

#include "plugins/PluginPresence.h"

namespace quillvane
{

std::set<std::string>& tests::installedModules()
{
    static std::set<std::string> modules;
    return modules;
}

bool hostedPluginStillExists(juce::AudioPluginFormatManager&, const PluginState& state)
{
    return !state.bypassed && state.format != "Quillvane" &&
           tests::installedModules().contains(state.identifier);
}

std::string resolvePluginModulePath(const PluginState& state)
{
    return state.identifier;
}

} // namespace quillvane
