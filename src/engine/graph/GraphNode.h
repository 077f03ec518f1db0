#pragma once

#include "engine/graph/DelayLine.h"
#include "engine/graph/MixSnapshot.h"
#include "engine/graph/PluginSlot.h"
#include "engine/graph/RoleVoiceBank.h"
#include "engine/graph/SendState.h"
#include "engine/realtime/EngineCapacities.h"
#include "engine/realtime/MidiChaseState.h"
#include "engine/render/NodeRenderState.h"

#include "document/model/Track.h"
#include "instruments/SamplerEngine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{

struct ScheduleTrack;

// Where a node hands a drum pad's or the sampler's own output to a route (0-127: the pad of
// that number, 128: the sampler output): one render block per channel.
struct AuxOutputBuffer
{
    std::int32_t auxIndex = -1;
    std::array<float, maxSubBlockFrames> left {};
    std::array<float, maxSubBlockFrames> right {};
};

// One node of the engine's playback graph: a track, bus, return, kit-mix channel or the master.
// Built on the message thread at load; its realtime fields are then touched by the audio thread
// only, which never allocates, locks or frees anything here.
struct GraphNode
{
    Track track; // the graph track record the node was made from

    bool busLike = false;
    bool soloExempt = false;
    bool frozen = false;
    bool silenced = false;
    bool sidechainDestination = false;
    // Pan law: constant power for tracks and for bus-like nodes that ask for it (kit-mix
    // channels), balance for other bus-like nodes.
    bool constantPowerPan = false;
    std::int32_t midiChannel = 1; // 1-16
    std::int32_t kitMixNode = -1; // on a part track of a split kit: its kit's mix channel

    const ScheduleTrack* scheduleTrack = nullptr;

    // Mixer values as the mixer sets them live.
    std::atomic<float> gain { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<bool> mute { false };
    std::atomic<bool> solo { false };
    // The gains the node renders with, and what they were made from.
    float currentLeftGain = 1.0f;
    float currentRightGain = 1.0f;
    float targetLeftGain = 1.0f;
    float targetRightGain = 1.0f;
    float gainMadeFrom = 1.0f;
    float panMadeFrom = 0.0f;

    // The plug-in chain and what the delay-compensation plan made of it.
    std::vector<PluginSlot> chain;
    bool instrumentLoaded = false;
    bool instrumentBuiltin = false;
    std::unique_ptr<SamplerEngine> sampler;
    std::int64_t chainLatency = 0;
    std::int64_t inputLatency = 0;
    std::int64_t outputLatency = 0;
    DelayLine inputDelay;
    // Scratch of the delay-compensation planner, published only when a plan succeeds.
    std::int64_t plannedChainLatency = 0;
    std::int64_t plannedInputLatency = 0;
    std::int64_t plannedOutputLatency = 0;
    double tailSeconds = 0.0;
    std::vector<AuxOutputBuffer> auxOutputs;
    std::vector<std::int32_t> outgoingRoutes;

    // MIDI chase: the state the instrument last received, the state to send it next, and the
    // next schedule event to play.
    MidiChaseState currentState;
    MidiChaseState pendingChase;
    std::uint64_t eventIndex = 0;
    bool chasePending = false;
    bool resetPending = false;
    // Set while a MIDI monitor session plays into the node in this block; such a node is chased
    // rather than reset, so live notes keep sounding.
    bool monitorSessionOpen = false;

    // Made at load for the mixer and the node's own voices: the send states (one per send of the
    // track, in send order), the snapshot the mixer reads back, the 5 ms smoothing of gain and
    // pan under automation, and the built-in role voices with their ambience.
    std::vector<SendState> sendStates;
    MixSnapshot mixSnapshot;
    std::int32_t gainRampSteps = 0; // of the effective gains
    float smoothedGain = 1.0f;
    float smoothedGainTarget = 1.0f;
    std::int32_t smoothedGainSteps = 0;
    float smoothedPan = 0.0f;
    float smoothedPanTarget = 0.0f;
    std::int32_t smoothedPanSteps = 0;
    bool volumeAutomatedBefore = false;
    bool panAutomatedBefore = false;
    RoleVoiceBank voices;
    // Set by an offline render: the node passes its audio only into other marked nodes and
    // through sidechains.
    bool offlineRoutingTarget = false;

    // Block rendering: sub-block buffers, meters, peaks and tail.
    NodeRenderState render;

    // Stops the node's sound and forgets its MIDI state. Audio thread.
    void hardReset() noexcept
    {
        if (sampler != nullptr)
            sampler->allSoundOff();
        voices.hardReset();
        currentState = MidiChaseState {};
        resetPending = true;
    }
};

} // namespace quillvane
