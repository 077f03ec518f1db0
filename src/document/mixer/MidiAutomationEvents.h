#pragma once

#include "document/model/AutomationLane.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillvane
{

struct Song;

// One discrete MIDI message rendered from a controller or pitch-bend lane.
struct MidiAutomationEvent
{
    std::int64_t tick = 0;
    std::int32_t controller = 0; // 0 for pitch bend
    std::int32_t value = 0;      // 0 to 127 for a controller, 0 to 16,383 for pitch bend
    bool pitchBend = false;

    bool operator==(const MidiAutomationEvent&) const = default;
};

// What the engine's streaming schedule and the MIDI writer hold at most.
inline constexpr std::size_t maxMidiAutomationEvents = 800'000;

// The reading controller and pitch-bend lanes of a MIDI track as events sorted stably by tick
// (ties keep lane order, then point order). A ramp sends one controller event per value step,
// at the tick where the curve reaches it, and pitch bend every 10 ticks. Empty for a missing
// or audio track; throws std::invalid_argument past the event limit.
[[nodiscard]] std::vector<MidiAutomationEvent> midiAutomationEvents(const Song& song,
                                                                    std::string_view trackId);

// Appends one event of `lane` with an already converted value; refuses the 800,001st event.
void appendMidiAutomationEvent(std::vector<MidiAutomationEvent>& events, const AutomationLane& lane,
                               bool pitchBend, std::int64_t tick, std::int32_t value);

// A lane value as a MIDI value: pitch bend maps -1..1 to 0..16,383 (0 is 8192), a controller
// rounds to 0..127; halves round away from zero.
[[nodiscard]] std::int32_t midiPitchBendValue(double value) noexcept;
[[nodiscard]] std::int32_t midiControllerValue(double value) noexcept;

} // namespace quillvane
