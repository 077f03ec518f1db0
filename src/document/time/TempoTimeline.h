#pragma once

#include "document/model/TempoPoint.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillvane
{

// One entry of a smooth segment's integration table: the seconds from the segment start to a
// fraction of the segment.
struct SmoothTableEntry
{
    double fraction = 0.0;
    double seconds = 0.0;
};

// The stretch of a tempo timeline from one effective point to the next. Step and linear
// segments have closed forms; a smooth (S-shaped) ramp is integrated once into a table at build
// time so that queries cost a table search plus one 8-point Gauss-Legendre evaluation.
struct TempoSegment
{
    double startTick = 0.0;
    double endTick = 0.0;
    double startSeconds = 0.0; // from tick 0
    double durationSeconds = 0.0;
    double rampStartBpm = 120.0;
    double rampEndBpm = 120.0;
    double rampStartTick = 0.0; // ramp domain; the segment itself unless the point carries its own ramp
    double rampEndTick = 0.0;
    TempoCurve curve = TempoCurve::step;
    std::vector<SmoothTableEntry> smoothTable; // smooth ramps between different tempos only

    // Seconds between two fractions of the segment; 0 when a >= b. A ramp is followed only
    // inside its domain: before it the start tempo holds, after it the end tempo.
    [[nodiscard]] double secondsBetween(double a, double b) const noexcept;
    // Seconds from the segment start to the tick (clamped into the segment).
    [[nodiscard]] double secondsAt(double tick) const noexcept;
    // Tempo at a fraction of the segment.
    [[nodiscard]] double bpmAtFraction(double u) const noexcept;
};

// Converts between ticks (960 per quarter note) and seconds over a tempo map of steps, linear
// ramps and smooth ramps; the inverse is solved against the same integral, so both directions
// agree. Immutable once built: engines share one through std::shared_ptr<const TempoTimeline>,
// and the queries never throw, lock or allocate, so the audio thread may call them.
class TempoTimeline
{
public:
    // 120 BPM from tick 0 with end tick 0.
    TempoTimeline();

    [[nodiscard]] const std::vector<TempoPoint>& points() const noexcept { return effectivePoints; }
    [[nodiscard]] const std::vector<TempoSegment>& segments() const noexcept { return segmentList; }
    [[nodiscard]] std::int64_t endTick() const noexcept { return end; }

    [[nodiscard]] const TempoSegment& segmentAt(double tick) const noexcept;
    // Ticks are clamped to 0 ... the end tick; a NaN tick reads as 0.
    [[nodiscard]] double bpmAtTick(double tick) const noexcept;
    [[nodiscard]] double secondsAtTick(double tick) const noexcept;
    // 0 for times of 0 or less (or NaN), the end tick for times at or past the end.
    [[nodiscard]] double tickAtSeconds(double seconds) const noexcept;
    // secondsAtTick x rate, rounded half away from zero.
    [[nodiscard]] std::int64_t sampleAtTick(double tick, double sampleRate) const noexcept;
    // Estimated bytes the timeline holds (the object, and its lists by capacity).
    [[nodiscard]] std::size_t footprintBytes() const noexcept;

private:
    friend TempoTimeline buildTempoTimeline(const std::vector<TempoPoint>& points, double projectTempo,
                                            TempoMode mode, std::int64_t endTick);

    std::vector<TempoPoint> effectivePoints;
    std::vector<TempoSegment> segmentList;
    std::int64_t end = 0;
};

// Stable sort by tick; of several points at one tick only the one given last survives.
void normalizeTempoPoints(std::vector<TempoPoint>& points);

// Validates every point (in either mode), then builds the timeline: in tempo-map mode from the
// points, in fixed mode (any mode but tempoMap) from the project tempo alone; the project tempo
// also covers the start up to the first point when none lies at tick 0. Throws
// std::invalid_argument.
[[nodiscard]] TempoTimeline buildTempoTimeline(const std::vector<TempoPoint>& points, double projectTempo,
                                               TempoMode mode, std::int64_t endTick);

} // namespace quillvane
