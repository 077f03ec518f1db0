#include "engine/ArrangementEngineImpl.h"
#include "engine/graph/PluginSlotChecks.h"

#include "instruments/DisplayNames.h"
#include "plugins/ChannelStrip.h"
#include "plugins/PluginLoading.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr double maxTailSeconds = 10.0;

double clampedTail(double seconds) noexcept
{
    if (!std::isfinite(seconds))
        return maxTailSeconds;
    return std::clamp(seconds, 0.0, maxTailSeconds);
}

bool takesSidechain(juce::AudioPluginInstance& processor)
{
    if (processor.getBusCount(true) < 2)
        return false;
    const auto* second = processor.getBus(true, 1);
    return second != nullptr && second->isEnabled();
}

} // namespace

void ArrangementEngine::Impl::fitProcessorToSlot(juce::AudioPluginInstance& processor,
                                                 const PluginState& state, bool instrumentSlot,
                                                 bool sidechainDestination)
{
    checkArrangementSlotSupport(processor, instrumentSlot, pluginDisplayName(state));
    restoreArrangementPreset(processor, state);
    if (!chooseChannelStripLayout(processor, instrumentSlot, sidechainDestination))
        throw std::runtime_error(
            "Arrangement plug-in requires unsupported multichannel or sidechain routing.");
    // Prepared once for the largest sub-block at the engine's rate; many plug-ins settle their
    // latency here, so it is read afterwards.
    const auto blockSize = static_cast<int>(maxSubBlockFrames);
    processor.setNonRealtime(exportRender);
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    checkArrangementLatency(processor.getLatencySamples(), sampleRate);
}

bool ArrangementEngine::Impl::loadPluginSlot(SlotLoad& load, const PluginState& state, bool instrumentSlot)
{
    GraphNode& node = load.node;
    if (node.frozen || node.silenced || state.bypassed)
        return false;
    checkArrangementSlotState(state, instrumentSlot);

    // An outside slot plays only while outside plug-ins are allowed and its module is the one the
    // catalog passed; a built-in one always may.
    const bool builtin = state.format == "Quillvane";
    const bool outsideAllowed = outsidePluginsEnabled();
    HostedProcessor processor;
    if (builtin || (outsideAllowed && load.present.contains(&state)))
    {
        // Should an outside plug-in take the process down while it loads, the next start can
        // name it.
        const PluginLoadScope loading(builtin ? std::string {} : pluginDisplayName(state));
        // The saved description is checked before any module is touched.
        if (!builtin)
            (void)arrangementPluginDescription(state);
        auto made = processorFactory ? processorFactory(state, instrumentSlot) : nullptr;
        processor.reset(made.release());
        if (processor != nullptr)
            fitProcessorToSlot(*processor, state, instrumentSlot, node.sidechainDestination);
    }

    if (processor == nullptr)
    {
        const char* ending = !builtin && !outsideAllowed
                                 ? " is turned off for this recovery session; its saved settings are kept."
                             : instrumentSlot ? " is missing; using the factory instrument."
                                              : " is missing; skipping this insert.";
        streamingNotices.push_back(node.track.name + ": " + pluginDisplayName(state) + ending);
        return false;
    }

    PluginSlot slot;
    slot.slotId = state.id;
    slot.instrument = instrumentSlot;
    slot.sidechainActive = node.sidechainDestination && takesSidechain(*processor);
    slot.latency = processor->getLatencySamples();
    node.chainLatency += slot.latency;
    load.tailSum += clampedTail(processor->getTailLengthSeconds());
    slot.processor = std::move(processor);
    node.chain.push_back(std::move(slot));
    pluginInstanceCount.fetch_add(1);
    return true;
}

} // namespace quillvane
