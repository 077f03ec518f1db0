#pragma once

#include "engine/graph/DelayLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quillvane
{

// Lets go of a hosted plug-in the way it was taken: no play head, resources released, then the
// instance destroyed. Message thread, while the graph is torn down.
struct HostedProcessorRelease
{
    void operator()(juce::AudioPluginInstance* instance) const noexcept
    {
        if (instance == nullptr)
            return;
        instance->setPlayHead(nullptr);
        try
        {
            instance->releaseResources();
        }
        catch (...)
        {
            // A plug-in that fails to let go is still destroyed.
        }
        delete instance;
    }
};
using HostedProcessor = std::unique_ptr<juce::AudioPluginInstance, HostedProcessorRelease>;

// One loaded plug-in of a node's chain (the instrument first, then the effects in slot order).
struct PluginSlot
{
    HostedProcessor processor;
    std::string slotId; // the id of the slot's PluginState
    bool instrument = false;
    // The node is a sidechain destination and the processor takes a second, enabled input bus.
    bool sidechainActive = false;
    std::int64_t latency = 0;         // accepted by the last delay-compensation plan
    std::int64_t positionLatency = 0; // latency of the signal arriving at this plug-in
    DelayLine sidechainDelay;
    std::int64_t plannedLatency = 0; // scratch of the delay-compensation planner
};

} // namespace quillvane
