#pragma once

#include "engine/graph/RoleVoiceBank.h"
#include "engine/realtime/MidiChaseState.h"
#include "engine/schedule/ScheduleTrack.h"

#include "instruments/SamplerEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace quillvane
{

// The MIDI side of a node's source stage: what its instrument plug-in receives and what its own
// voices (a sampler engine or the built-in role voices) play when the transport relocates, a
// chase state arrives, the transport is stopped over controller lanes, or scheduled events fall
// into the sub-block. Live notes a player holds are protected: the schedule neither cuts nor
// doubles them.
//
// Audio thread only: no locks, no allocation (the MIDI buffer is reserved when the node is
// made), no I/O, nothing thrown.

// Which pitches a player holds on the node right now.
struct LiveNoteProtection
{
    const std::uint8_t* auditioned = nullptr; // 128 counts of auditioned notes, or none
    const std::uint16_t* monitored = nullptr; // 128 counts of notes from the monitored input
    bool samplerLike = false;                 // auditions do not block a sampler-like instrument

    [[nodiscard]] bool auditionHolds(std::int32_t pitch) const noexcept
    {
        return auditioned != nullptr && auditioned[pitch] != 0;
    }
    [[nodiscard]] bool protects(std::int32_t pitch) const noexcept
    {
        return (!samplerLike && auditionHolds(pitch)) || (monitored != nullptr && monitored[pitch] != 0);
    }
};

// The node's own voices; both empty when an instrument plug-in plays the node.
struct NodeVoices
{
    SamplerEngine* sampler = nullptr;
    RoleVoiceBank* roles = nullptr;

    void start(std::int32_t pitch, std::int32_t velocity, std::int32_t identity, std::uint32_t seed) noexcept;
    void release(std::int32_t pitch, std::int32_t identity) noexcept;
    void releaseExactly(std::int32_t pitch, std::int32_t identity) noexcept;
    void repress(std::int32_t pitch, std::int32_t identity) noexcept;
    void controller(std::int32_t number, std::int32_t value) noexcept;
    void bend(std::int32_t wheel) noexcept;
};

// What one node's MIDI stage works on for one sub-block.
struct NodeMidiBlock
{
    juce::MidiBuffer& midi; // the node MIDI buffer, cleared by the caller
    MidiChaseState& current;
    NodeVoices voices;
    LiveNoteProtection live;
    std::int32_t channel = 1; // 1-16
    bool running = false;
    bool monitored = false; // an open MIDI monitor session drives the node
};

// The value a controller takes when a chase finds it never set: full volume and expression,
// centred pan, 0 for the rest.
[[nodiscard]] std::int32_t defaultControllerValue(std::int32_t controller) noexcept;

// A relocation: everything off at offset 0, then the target state (the pending one while
// running, a fresh one when stopped) sent again and started on the voices.
void sendMidiReset(NodeMidiBlock& block, const MidiChaseState& pending) noexcept;
// Moves the sounding state to `pending` with the smallest change.
void sendMidiChase(NodeMidiBlock& block, const MidiChaseState& pending) noexcept;
// Sustain pedal off and on again, and the notes the pedal holds struck again so that the
// instrument keeps holding them; `before` is the state the instrument has been sounding.
void resendSustain(NodeMidiBlock& block, const MidiChaseState& target, const MidiChaseState& before) noexcept;

// While stopped: the node's controller and pitch-bend lanes at `tick`, sent at offset 0.
void sendStoppedLanes(NodeMidiBlock& block, const ScheduleTrack& track, std::int64_t tick) noexcept;

// While running: the events of [position, position + frames) from `eventIndex` on, sent with
// their offsets and folded into the current state. Gives the event index after them.
std::uint64_t sendScheduledEvents(NodeMidiBlock& block, const ScheduleTrack& track, std::uint64_t eventIndex,
                                  std::int64_t position, std::int32_t frames) noexcept;

// A node without an instrument plug-in: events [firstEvent, lastEvent) played on its voices
// frame by frame, starting from `startState` (the current state at the start of the
// sub-block), and the voices rendered into `left` and `right`. A sampler's pad and own outputs
// go to `destinations`.
void playNodeVoices(NodeMidiBlock& block, const ScheduleTrack* track, std::uint64_t firstEvent,
                    std::uint64_t lastEvent, MidiChaseState startState, std::int64_t position,
                    std::int32_t frames, float* left, float* right, const SamplerDestination* destinations,
                    int destinationCount) noexcept;

} // namespace quillvane
