#pragma once

#include "document/model/MeterPoint.h"
#include "document/model/MidiEvents.h"
#include "document/model/MidiPattern.h"
#include "document/patterns/PatternSteps.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillvane
{

// Whole-bar commands of the step sequencer and the pattern length. A note belongs to a bar by
// its unswung start; a controller by its tick, and a controller at the very end of the pattern
// belongs to the last bar. Like the step edits, every command returns an edited copy or throws
// std::invalid_argument, and none removes, moves or trims a locked note of the pattern.

// The bar clipboard: one bar with bar-relative timing.
struct PatternBarCopy
{
    std::int64_t length = 0; // the bar's usable length
    MeterPoint meter;        // the bar's meter at tick 0
    std::vector<Note> notes; // starts relative to the bar, ids kept
    std::vector<ControllerEvent> controllers;

    bool operator==(const PatternBarCopy&) const = default;
};

[[nodiscard]] PatternBarCopy copyPatternBar(const MidiPattern& source, std::size_t barIndex);
[[nodiscard]] MidiPattern clearPatternBar(const MidiPattern& source, std::size_t barIndex);
// Paste: clears the whole destination bar, then pastes the copy at its start. The bar keeps its
// own meter; the copy must not be longer than the bar.
[[nodiscard]] MidiPattern replacePatternBar(const MidiPattern& source, std::size_t barIndex,
                                            const PatternBarCopy& copy);
// Appends a copy of the bar after the last bar (completing a last bar cut short), with the
// copied bar's meter, and grows the pattern so that the copied note tails fit.
[[nodiscard]] MidiPattern duplicatePatternBar(const MidiPattern& source, std::size_t barIndex);
// Shortening drops what starts at or after the new end, cuts what rings past it, releases
// sustain, sostenuto and soft pedals held there and drops meter points from the new end on.
[[nodiscard]] MidiPattern resizePattern(const MidiPattern& source, std::int64_t newLength);

} // namespace quillvane
