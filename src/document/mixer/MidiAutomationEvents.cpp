/*
 * Turns a MIDI track's reading controller and pitch-bend lanes into discrete MIDI events. For each
 * point, midiAutomationEvents emits the point's own value. Unless the point is the last one or
 * holds, it then fills the segment up to the next point: controller ramps binary-search the tick
 * of each integer step, and pitch bend is sampled every 10 ticks. Every event passes through
 * appendMidiAutomationEvent, which enforces the event cap, and the whole list is stable-sorted by
 * tick at the end.
 */
#include "document/mixer/MidiAutomationEvents.h"

#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::int64_t pitchBendStepTicks = 10;

std::int32_t roundedClamped(double value, double max) noexcept
{
    const double rounded = std::round(value);
    // NaN, negatives and values that round to zero all give 0; any other rounded value is capped
    // at max.
    if (!(rounded > 0.0)) // also NaN
        return 0;
    return static_cast<std::int32_t>(std::min(rounded, max));
}

// One controller event per value step between two points: for every value after the first
// point's up to the second point's, the earliest tick at which the curve has reached it.
void appendControllerRamp(std::vector<MidiAutomationEvent>& events, const AutomationLane& lane,
                          const AutomationPoint& from, const AutomationPoint& to)
{
    const auto first = midiControllerValue(from.value);
    const auto last = midiControllerValue(to.value);
    const bool rising = last >= first;
    // Compares the curve's MIDI value at a tick against a step in the ramp's direction, so a
    // falling ramp counts a step as reached once the value is at or below it.
    const auto reached = [&](std::int64_t tick, std::int32_t step)
    {
        const auto value = midiControllerValue(lane.valueAt(tick, from.value));
        return rising ? value >= step : value <= step;
    };
    for (auto step = first; step != last;)
    {
        step += rising ? 1 : -1;
        // The curve is monotonic between two points, so the ticks that have reached a step form
        // a suffix of the segment, and the next point's tick has reached every step.
        std::int64_t low = from.tick;
        std::int64_t high = to.tick;
        // A zero-length or reversed segment collapses the search so every step lands on the next
        // point's tick.
        if (high <= low)
            low = high;
        // Lower-bound search: it ends at the first tick in the range whose value has reached the
        // step, which is never past the next point's tick.
        while (low < high)
        {
            const auto middle = low + (high - low) / 2;
            if (reached(middle, step))
                high = middle;
            else
                low = middle + 1;
        }
        appendMidiAutomationEvent(events, lane, false, low, step);
    }
}

void appendPitchBendRamp(std::vector<MidiAutomationEvent>& events, const AutomationLane& lane,
                         const AutomationPoint& from, const AutomationPoint& to)
{
    // Samples start 10 ticks after the first point and stop before the next point, whose own event
    // the outer loop emits. A segment of 10 ticks or less gets no samples.
    for (auto tick = from.tick + pitchBendStepTicks; tick < to.tick; tick += pitchBendStepTicks)
        appendMidiAutomationEvent(events, lane, true, tick,
                                  midiPitchBendValue(lane.valueAt(tick, from.value)));
}

} // namespace

std::int32_t midiPitchBendValue(double value) noexcept
{
    // Example: -1 gives 0, 0 gives 8191.5 which rounds to 8192, and 1 gives 16383.
    return roundedClamped((value + 1.0) * 8191.5, 16383.0);
}

std::int32_t midiControllerValue(double value) noexcept
{
    return roundedClamped(value, 127.0);
}

void appendMidiAutomationEvent(std::vector<MidiAutomationEvent>& events, const AutomationLane& lane,
                               bool pitchBend, std::int64_t tick, std::int32_t value)
{
    if (events.size() >= maxMidiAutomationEvents)
        throw std::invalid_argument("The MIDI automation exceeds the streaming event limit.");
    events.push_back({ tick, pitchBend ? 0 : lane.controllerNumber, value, pitchBend });
}

std::vector<MidiAutomationEvent> midiAutomationEvents(const Song& song, std::string_view trackId)
{
    std::vector<MidiAutomationEvent> events;
    const auto* track = song.findTrack(trackId);
    // A track of kind 1 is treated as audio and gets no events.
    if (track == nullptr || track->trackKind == 1)
        return events;
    for (const auto& lane : song.automationLanes)
    {
        const bool pitchBend = lane.target == AutomationTarget::pitchBend;
        // Only lanes in read mode that target this track, have points, and aim at pitch bend or a
        // MIDI controller are rendered.
        if (lane.targetId != trackId || lane.readMode != AutomationReadMode::read || lane.points.empty() ||
            (!pitchBend && lane.target != AutomationTarget::midiController))
            continue;
        for (std::size_t i = 0; i < lane.points.size(); ++i)
        {
            const auto& point = lane.points[i];
            appendMidiAutomationEvent(events, lane, pitchBend, point.tick,
                                      pitchBend ? midiPitchBendValue(point.value)
                                                : midiControllerValue(point.value));
            if (i + 1 == lane.points.size() || point.curve == AutomationCurve::hold)
                continue;
            if (pitchBend)
                appendPitchBendRamp(events, lane, point, lane.points[i + 1]);
            else
                appendControllerRamp(events, lane, point, lane.points[i + 1]);
        }
    }
    // Lanes were appended one after another, so stable_sort keeps lane order, then point order,
    // among events at the same tick.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiAutomationEvent& a, const MidiAutomationEvent& b)
                     { return a.tick < b.tick; });
    return events;
}

} // namespace quillvane
