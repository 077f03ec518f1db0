#pragma once

#include "document/model/MeterPoint.h"
#include "document/model/MidiPattern.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillvane
{

// The step sequencer's view of a pattern: rows are pitches, columns are grid steps inside the
// pattern's own bars (its meter points, 4/4 when it has none). A note sits in the step of its
// unswung start (start - swingOffset), so swinging a note never moves it to another step.
//
// Every edit is a pure function: it validates the source and its arguments and returns an
// edited copy, or throws std::invalid_argument with the text shown to the user. Locked notes
// are never removed, moved, trimmed or re-velocitied.

// One bar of a pattern, in time order as patternBars lists them.
struct PatternBar
{
    std::int64_t start = 0;
    std::int64_t end = 0;        // usable end: the pattern length cuts the last bar short
    std::int64_t nominalEnd = 0; // start of the next bar as the meter defines it
    MeterPoint meter;            // the meter point in force at `start`

    bool operator==(const PatternBar&) const = default;

    // Columns of the bar at the grid: ceil((end - start) / grid), at most 4,096.
    [[nodiscard]] std::int64_t stepCount(std::int64_t grid) const;
};

// start - swingOffset, or nothing when that overflows (such a note lies in no bar or step).
[[nodiscard]] std::optional<std::int64_t> unswungStart(const Note& note) noexcept;

[[nodiscard]] std::vector<PatternBar> patternBars(const MidiPattern& pattern);

[[nodiscard]] MidiPattern clearPatternStep(const MidiPattern& source, std::int64_t stepTick,
                                           std::int32_t pitch, std::int64_t grid);
// Locked notes of the step keep their velocity; the others take the new one.
[[nodiscard]] MidiPattern setStepVelocity(const MidiPattern& source, std::int64_t stepTick,
                                          std::int32_t pitch, std::int64_t grid, std::int32_t velocity);
[[nodiscard]] MidiPattern clearStepRowInBar(const MidiPattern& source, std::size_t barIndex,
                                            std::int32_t pitch);
// Replaces the row's notes in the bar with a hit every `spacing` (1, 2 or 4) steps; a hit that
// already matches exactly is kept with its ids.
[[nodiscard]] MidiPattern fillStepRowInBar(const MidiPattern& source, std::size_t barIndex,
                                           std::int32_t pitch, std::int64_t grid, std::int32_t spacing,
                                           std::int32_t velocity);
// Delays the unlocked on-grid notes of odd steps by `amount` (0 to 0.75) of a grid step and puts
// those of even steps back on the grid; each note keeps its end.
[[nodiscard]] MidiPattern applyPatternSwing(const MidiPattern& source, std::int64_t grid, double amount);

} // namespace quillvane
