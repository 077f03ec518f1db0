#include "engine/ArrangementEngineImpl.h"
#include "engine/graph/PluginSlotChecks.h"

#include "instruments/DisplayNames.h"

#include "plugins/BuiltinProcessorFactory.h"
#include "plugins/PluginLoading.h"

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
        const auto description = normalizeVST3Description(arrangementPluginDescription(state));
        juce::String error;
        auto instance = impl.formatManager.createPluginInstance(description, impl.sampleRate,
                                                                static_cast<int>(maxSubBlockFrames), error);
        if (instance == nullptr)
            throw std::runtime_error("Cannot load " + pluginDisplayName(state) + ": " + error.toStdString());
        return instance;
    };
}

} // namespace quillvane
