#pragma once

#include "engine/realtime/LiveMidiEvent.h"

#include <cstdint>

namespace quillvane
{

// Voice tags of an instrument node's voice banks: the schedule's note identities stay below
// 2^28 and play in the ordinary voices; live notes (note + 2^28) and auditions (slot + 2^29)
// use the voices reserved for them, so live input never steals a scheduled voice.
inline constexpr std::uint32_t liveVoiceTagBase = std::uint32_t { 1 } << 28;
inline constexpr std::uint32_t auditionVoiceTagBase = std::uint32_t { 1 } << 29;

// What live monitoring and note auditions need of the graph's instrument nodes on the device
// thread: their voice banks, their MIDI buffer for live input, and what their playback holds.
// The render core implements it over its nodes; every call is made on the device thread and
// must not lock, allocate or do I/O.
class LiveInstrumentPort
{
public:
    virtual ~LiveInstrumentPort() = default;

    // Whether a monitor session's MIDI track still exists in the graph and is not frozen, and
    // whether its instrument node is usable (exists, not frozen).
    [[nodiscard]] virtual bool monitorTrackUsable(std::int32_t trackIndex,
                                                  std::int32_t instrumentNode) const noexcept = 0;
    [[nodiscard]] virtual std::int32_t instrumentChannel(std::int32_t node) const noexcept = 0;
    // A built-in instrument of the program (not a hosted plug-in, the sampler or role voices).
    [[nodiscard]] virtual bool builtinInstrument(std::int32_t node) const noexcept = 0;

    // The node's sampler when it has one, else its role voices.
    virtual void startVoice(std::int32_t node, std::int32_t note, std::int32_t velocity, std::uint32_t serial,
                            std::uint32_t tag) noexcept = 0;
    // Releases the active voices with that note and tag.
    virtual void stopVoice(std::int32_t node, std::int32_t note, std::uint32_t tag) noexcept = 0;
    virtual void applyController(std::int32_t node, std::int32_t number, std::int32_t value) noexcept = 0;
    virtual void applyPitchBend(std::int32_t node, std::int32_t value) noexcept = 0;
    // Appends a message to the node's MIDI buffer for live input (a hosted instrument plays it).
    virtual void sendMessage(std::int32_t node, const LiveMidiEvent& message) noexcept = 0;

    // The state the arrangement's playback last sent the node.
    [[nodiscard]] virtual bool playbackHoldsNote(std::int32_t node, std::int32_t note) const noexcept = 0;
    [[nodiscard]] virtual bool playbackSustainDown(std::int32_t node) const noexcept = 0;
    [[nodiscard]] virtual std::int32_t playbackPitchBend(std::int32_t node) const noexcept = 0;
    virtual void requestSustainResend(std::int32_t node) noexcept = 0;
    // Whether a note audition sounds the note on the node, and whether live monitored input does.
    [[nodiscard]] virtual bool auditionHoldsNote(std::int32_t node, std::int32_t note) const noexcept = 0;
    [[nodiscard]] virtual bool liveHoldsNote(std::int32_t node, std::int32_t note) const noexcept = 0;
    // An automation lane with points for the controller number (-1: pitch bend) in the playing
    // schedule.
    [[nodiscard]] virtual bool automates(std::int32_t node, std::int32_t controller) const noexcept = 0;

    // Keeps the node processing for this many frames from now.
    virtual void keepTail(std::int32_t node, std::int64_t frames) noexcept = 0;
};

} // namespace quillvane
