/*
 * Converts between sample positions and quarter notes for a prepared schedule, and passes chase
 * queries for a node on to the free chaseStateAt function. Up to the musical end, the tempo
 * timeline maps seconds to ticks. Past the end, time runs on at the tempo found at the
 * arrangement's last tick, so positions beyond the end still map both ways.
 */
#include "engine/schedule/PreparedSchedule.h"

#include <cmath>

namespace quillvane
{
namespace
{

constexpr double ticksPerQuarter = 960.0;

// A non-finite or non-positive tempo at the end tick falls back to 120 BPM, so the extension past
// the end never divides by zero.
double bpmAtEnd(const ArrangementEngine::PreparedSchedule::Data& data) noexcept
{
    const double bpm = data.tempoTimeline.bpmAtTick(static_cast<double>(data.arrangementEndTick));
    return std::isfinite(bpm) && bpm > 0.0 ? bpm : 120.0;
}

} // namespace

double ArrangementEngine::PreparedSchedule::Data::quarterAtSample(std::int64_t sample) const noexcept
{
    // A zero or negative rate would make the divisions meaningless, so 44100 is used instead.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    if (sample <= musicalEndSample)
        return tempoTimeline.tickAtSeconds(static_cast<double>(sample) / rate) / ticksPerQuarter;
    // Example: at 48000 Hz, with the end at tick 9600 (10 quarters) and 120 BPM there, a sample
    // 24000 past the end gives 10 + 0.5 s * 120 / 60 = 11 quarters.
    return static_cast<double>(arrangementEndTick) / ticksPerQuarter +
           static_cast<double>(sample - musicalEndSample) / rate * bpmAtEnd(*this) / 60.0;
}

std::int64_t ArrangementEngine::PreparedSchedule::Data::sampleAtQuarter(double quarters) const noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // A non-finite quarter count maps to sample 0 instead of reaching llround.
    if (!std::isfinite(quarters))
        return 0;
    const double endQuarters = static_cast<double>(arrangementEndTick) / ticksPerQuarter;
    if (quarters <= endQuarters)
        return std::llround(tempoTimeline.secondsAtTick(quarters * ticksPerQuarter) * rate);
    return musicalEndSample + std::llround((quarters - endQuarters) * 60.0 / bpmAtEnd(*this) * rate);
}

void ArrangementEngine::PreparedSchedule::chaseStateAt(const ScheduleTrack& track,
                                                       std::int64_t samplePosition,
                                                       MidiChaseState& state) noexcept
{
    quillvane::chaseStateAt(track, samplePosition, state);
}

} // namespace quillvane
