// Plug-in hosting's services as the engine's tests need them: a module exists when the test
// lists its path; the module path is the slot's identifier; no built-in processors (the tests
// install their own processor factory).
#include "PluginHostingDoubles.h"

#include "plugins/BuiltinProcessorFactory.h"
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
    return !state.bypassed && state.format != "Quillvane" &&
           tests::installedModules().contains(state.identifier);
}

std::string resolvePluginModulePath(const PluginState& state)
{
    return state.identifier;
}

std::unique_ptr<juce::AudioPluginInstance> createBuiltinProcessor(const PluginState& state)
{
    throw std::runtime_error("No built-in processors in the engine's tests: " + state.identifier);
}

} // namespace quillvane
