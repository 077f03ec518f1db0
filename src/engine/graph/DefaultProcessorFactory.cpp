#include "engine/ArrangementEngineImpl.h"

#include "plugins/BuiltinProcessorFactory.h"
#include "plugins/PluginPresence.h"

#include <stdexcept>

namespace quillvane
{

// The engine's own processor factory: built-ins from their registry, outside plug-ins through
// the engine's format manager at their resolved module path. Kept apart from the engine's
// construction so that an engine that never loads a song needs neither.
ArrangementEngine::Impl::ProcessorFactory makeEngineProcessorFactory(ArrangementEngine::Impl& impl)
{
    return [&impl](const PluginState& state, bool) -> std::unique_ptr<juce::AudioPluginInstance>
    {
        if (state.format == "Quillvane")
            return createBuiltinProcessor(state);
        juce::PluginDescription description;
        const auto xml = juce::parseXML(juce::String(state.description));
        if (xml == nullptr || !description.loadFromXml(*xml))
            throw std::runtime_error("Invalid plug-in identity: " + state.name);
        description.fileOrIdentifier = juce::String(resolvePluginModulePath(state));
        juce::String error;
        auto instance = impl.formatManager.createPluginInstance(description, impl.sampleRate,
                                                                static_cast<int>(maxSubBlockFrames), error);
        if (instance == nullptr)
            throw std::runtime_error(error.toStdString());
        return instance;
    };
}

} // namespace quillvane
