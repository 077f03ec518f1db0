/*
 * Turns a stretch of a tempo timeline into constant-tempo MIDI events. midiTempoEvents cuts the
 * range at each tempo point inside it and hands each piece to appendMidiTempoSpan. That function
 * picks one whole-microsecond quarter length aimed at the span's true end time, measures the worst
 * error, and either emits the event or emits the first half recursively and retries the second.
 * The shared state carries emitted time forward, so each span absorbs earlier rounding.
 */
#include "document/time/MidiTempoEncoding.h"

#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr double microsecondsPerSecond = 1'000'000.0;
constexpr double fastestQuarterMicroseconds = 60'000.0;     // 1000 BPM
constexpr double slowestQuarterMicroseconds = 15'000'000.0; // 4 BPM
// Splitting above 80% of the tolerance leaves a margin before the hard refusal at the full
// tolerance.
constexpr double splitShareOfTolerance = 0.8;
constexpr int bisectionSteps = 40;

double timeOf(const MidiTempoExportState& state, double tick) noexcept
{
    return state.timeline->secondsAtTick(tick) - state.rangeStartSeconds;
}

// The tick in [s0, s1] where a tempo that runs monotonically from `startBpm` reaches `bpm`:
// there the time error of a constant event peaks.
double tickWhereTempoIs(const TempoTimeline& timeline, double s0, double s1, double startBpm, double endBpm,
                        double bpm) noexcept
{
    // The comparison keeps lo on the side not yet at the target tempo, for rising and falling
    // ramps alike.
    const bool rising = endBpm > startBpm;
    double lo = s0;
    double hi = s1;
    for (int step = 0; step < bisectionSteps; ++step)
    {
        const double mid = (lo + hi) / 2.0;
        if ((timeline.bpmAtTick(mid) < bpm) == rising)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
}

} // namespace

void appendMidiTempoSpan(MidiTempoExportState& state, std::int64_t fromTick, std::int64_t toTick)
{
    const auto& timeline = *state.timeline;
    std::int64_t s0 = fromTick;
    const std::int64_t s1 = toTick;
    const double endTime = timeOf(state, static_cast<double>(s1));
    for (;;)
    {
        const std::int64_t n = s1 - s0;
        const double quarters = static_cast<double>(n) / static_cast<double>(ticksPerQuarterNote);
        const double target = endTime - state.emittedSeconds;
        // Example: a 960-tick span (one quarter) that must last 0.5 s gives 500,000 microseconds,
        // or 120 BPM.
        double quarterMicroseconds = std::round(target * microsecondsPerSecond / quarters);
        // Written as a negated >= so that a NaN quotient also falls back to the fastest tempo.
        if (!(quarterMicroseconds >= fastestQuarterMicroseconds))
            quarterMicroseconds = fastestQuarterMicroseconds;
        quarterMicroseconds = std::min(quarterMicroseconds, slowestQuarterMicroseconds);
        const double secondsPerTick =
            quarterMicroseconds / microsecondsPerSecond / static_cast<double>(ticksPerQuarterNote);
        const double eventBpm = 60.0 * microsecondsPerSecond / quarterMicroseconds;

        double error = std::abs(state.emittedSeconds + static_cast<double>(n) * secondsPerTick - endTime);
        const double startBpm = timeline.bpmAtTick(static_cast<double>(s0));
        // The end BPM is read just before s1, since at s1 itself the next tempo point may already
        // be in force.
        const double endBpm =
            timeline.bpmAtTick(std::nextafter(static_cast<double>(s1), static_cast<double>(s0)));
        // Only when the event tempo lies strictly between the span's start and end tempos can the
        // error peak inside the span, where the ramp crosses that tempo, rather than at its end.
        if (eventBpm > std::min(startBpm, endBpm) && eventBpm < std::max(startBpm, endBpm))
        {
            const double peak = tickWhereTempoIs(timeline, static_cast<double>(s0), static_cast<double>(s1),
                                                 startBpm, endBpm, eventBpm);
            const double inside =
                std::abs(state.emittedSeconds + (peak - static_cast<double>(s0)) * secondsPerTick -
                         timeOf(state, peak));
            error = std::max(error, inside);
        }

        // Recursing on the first half and looping on the second keeps the recursion depth near
        // log2 of the span length.
        if (error > splitShareOfTolerance * state.toleranceSeconds && n >= 2)
        {
            const std::int64_t middle = s0 + n / 2;
            appendMidiTempoSpan(state, s0, middle);
            s0 = middle;
            continue;
        }
        if (error > state.toleranceSeconds)
            throw std::invalid_argument("MIDI tick resolution cannot represent the tempo ramp within 1 ms.");
        if (state.events.size() >= state.eventBudget)
            throw std::invalid_argument("MIDI tempo event budget cannot represent this ramp within 1 ms.");
        TempoPoint event;
        event.tick = s0;
        event.bpm = eventBpm;
        event.curve = TempoCurve::step;
        event.rampStartTick = s0;
        event.rampEndTick = s0;
        event.rampStartBpm = eventBpm;
        event.rampEndBpm = eventBpm;
        event.hasRamp = false;
        state.events.push_back(event);
        // Advances by the event's own rounded time, not the target, so the next span's target
        // takes up this span's rounding.
        state.emittedSeconds += static_cast<double>(n) * secondsPerTick;
        return;
    }
}

std::vector<TempoPoint> midiTempoEvents(const TempoTimeline& timeline, std::int64_t startTick,
                                        std::int64_t endTick, double toleranceSeconds,
                                        std::uint64_t eventBudget)
{
    if (startTick < 0 || startTick >= endTick || endTick > timeline.endTick() ||
        !std::isfinite(toleranceSeconds) || !(toleranceSeconds > 0.0))
        throw std::invalid_argument("Invalid MIDI tempo export range.");

    MidiTempoExportState state;
    state.timeline = &timeline;
    state.rangeStartSeconds = timeline.secondsAtTick(static_cast<double>(startTick));
    state.toleranceSeconds = toleranceSeconds;
    state.eventBudget = eventBudget;

    std::int64_t from = startTick;
    for (const auto& point : timeline.points())
    {
        // Points at or before the start and at or after the end do not cut the range; the rest
        // split it so no span crosses a tempo point.
        if (point.tick <= startTick)
            continue;
        if (point.tick >= endTick)
            break;
        appendMidiTempoSpan(state, from, point.tick);
        from = point.tick;
    }
    appendMidiTempoSpan(state, from, endTick);
    return std::move(state.events);
}

} // namespace quillvane
