// Plug-in hosting's services as the engine's tests need them: a saved description of "mismatch"
// fails the identity check; a module exists when the test lists its path; the module path is the
// slot's identifier. Built-in processors are the instruments library's own (the tests install
// their own processor factory where it matters).
#include "PluginHostingDoubles.h"

#include "plugins/PluginPresence.h"

#include <stdexcept>

namespace quillvane
{

std::set<std::string>& tests::installedModules()
{
    static std::set<std::string> modules;
    return modules;
}

bool hostedPluginStillExists(juce::AudioPluginFormatManager&, const PluginState& state)
{
    if (!state.bypassed && state.format != "Quillvane" && state.description == "mismatch")
        throw std::runtime_error("Invalid plug-in identity: " + state.name);
    return !state.bypassed && state.format != "Quillvane" &&
           tests::installedModules().contains(state.identifier);
}

std::string resolvePluginModulePath(const PluginState& state)
{
    return state.identifier;
}

} // namespace quillvane
