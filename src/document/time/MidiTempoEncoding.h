#pragma once

#include "document/model/TempoPoint.h"
#include "document/time/TempoTimeline.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

// A Standard MIDI File states only constant tempos, a whole number of microseconds per quarter
// note until the next event, while a tempo map may ramp. These functions step a timeline into
// constant-tempo events whose playback stays within a time tolerance of the real map
// everywhere, with as few events as the tolerance allows: each span aims at the true time of
// its own end, so rounding errors do not accumulate, and a span that misses by more than 80 %
// of the tolerance is halved.

// What the spans of one export share.
struct MidiTempoExportState
{
    const TempoTimeline* timeline = nullptr;
    double rangeStartSeconds = 0.0; // timeline seconds at the export's start tick
    double emittedSeconds = 0.0;    // covered by the events so far, from the start tick
    double toleranceSeconds = 0.001;
    std::vector<TempoPoint> events;
    std::uint64_t eventBudget = 0;
};

// The events over [startTick, endTick) in tick order: step points whose BPM is 60,000,000 / a
// whole number of microseconds per quarter. Throws std::invalid_argument for a bad range or
// tolerance, a one-tick span that still misses the tolerance, or more events than the budget;
// the export is then refused as a whole.
[[nodiscard]] std::vector<TempoPoint> midiTempoEvents(const TempoTimeline& timeline, std::int64_t startTick,
                                                      std::int64_t endTick, double toleranceSeconds,
                                                      std::uint64_t eventBudget);

// Encodes the span [fromTick, toTick) of an export; the building block of midiTempoEvents.
void appendMidiTempoSpan(MidiTempoExportState& state, std::int64_t fromTick, std::int64_t toTick);

} // namespace quillvane
