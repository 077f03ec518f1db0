#pragma once

#include "engine/realtime/MidiChaseState.h"

#include "document/model/Track.h"

#include <atomic>
#include <cstdint>

namespace quillvane
{

struct ScheduleTrack;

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

    // Stops the node's sound and forgets its MIDI state. Audio thread.
    void hardReset() noexcept
    {
        currentState = MidiChaseState {};
        resetPending = true;
    }
};

} // namespace quillvane
