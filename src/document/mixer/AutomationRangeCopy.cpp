/*
 * Copies a stretch of an automation lane into a new list of points whose ticks count from 0 at the
 * range start. copyAutomationRange first checks the whole lane. It then walks each segment between
 * neighbouring points that reaches the range, clips it to start and end, and emits both ends
 * through appendCopiedAutomationPoint. That function merges points that land on the same relative
 * tick and enforces the million-point cap. A smooth segment that the range cuts, and whose ends
 * differ, is emitted as one linear point per tick instead.
 */
#include "document/mixer/AutomationRangeCopy.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

// One cap shared by the lane check, the per-point append check and the check before sampling.
constexpr std::size_t maxCopiedPoints = 1'000'000;
constexpr const char* tooManyPoints =
    "Copied smooth automation exceeds one million points. Choose a shorter range.";

void checkCopyable(const std::vector<AutomationPoint>& points)
{
    if (points.size() > maxCopiedPoints)
        throw std::invalid_argument("Automation exceeds one million points.");
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const auto& point = points[i];
        // Strictly rising ticks let lower_bound and the segment walk below treat the lane as
        // sorted.
        if (point.tick < 0 || (i > 0 && point.tick <= points[i - 1].tick) || !std::isfinite(point.value))
            throw std::invalid_argument("Cannot copy damaged automation points.");
        const auto curve = static_cast<std::int32_t>(point.curve);
        // Only curve values 0 to 2 are accepted.
        if (curve < 0 || curve > 2)
            throw std::invalid_argument("Unknown automation point curve.");
    }
}

} // namespace

void appendCopiedAutomationPoint(std::vector<AutomationPoint>& copy, std::int64_t rangeStart,
                                 std::int64_t tick, double value, AutomationCurve curve)
{
    AutomationPoint point { tick - rangeStart, value, curve, {} };
    // Adjacent segments share an end point, so one segment's end and the next one's start land on
    // the same tick. The later append wins and carries the second curve.
    if (!copy.empty() && copy.back().tick == point.tick)
    {
        copy.back() = std::move(point);
        return;
    }
    // Replacing a point does not grow the list, so the cap is checked only for a new tick.
    if (copy.size() >= maxCopiedPoints)
        throw std::invalid_argument(tooManyPoints);
    copy.push_back(std::move(point));
}

std::vector<AutomationPoint> copyAutomationRange(const AutomationLane& lane, std::int64_t start,
                                                 std::int64_t end)
{
    if (start < 0 || start >= end)
        throw std::invalid_argument("Choose a nonempty automation range.");
    const auto& points = lane.points;
    checkCopyable(points);
    std::vector<AutomationPoint> copy;
    // A range ending exactly on the first point still copies one point, at end - start, holding
    // that point's value.
    if (points.empty() || end < points.front().tick)
        return copy;
    // Every point inside the range, the one before it and the end: one allocation for a long
    // lane instead of a growing copy.
    const auto byTick = [](const AutomationPoint& point, std::int64_t tick) { return point.tick < tick; };
    // first and last only size the reservation. The loop below still walks from index 0.
    const auto first = std::lower_bound(points.begin(), points.end(), start, byTick);
    const auto last = std::lower_bound(first, points.end(), end, byTick);
    // Adds 2 for the segment that reaches in from before start and for the closing point at end.
    // The cap keeps a huge lane from reserving past the copy limit.
    copy.reserve(std::min(static_cast<std::size_t>(last - first) + 2, maxCopiedPoints));
    const auto append = [&](std::int64_t tick, double value, AutomationCurve curve)
    { appendCopiedAutomationPoint(copy, start, tick, value, curve); };

    // Stops at the first point after end. Segments that end before start are skipped by the to <
    // from test.
    for (std::size_t i = 0; i < points.size() && end >= points[i].tick; ++i)
    {
        const auto& point = points[i];
        const auto from = std::max(start, point.tick);
        // The last point holds its value to the end. It is emitted at its clipped start and again
        // at end, both with its own curve.
        if (i + 1 == points.size())
        {
            append(from, point.value, point.curve);
            append(end, point.value, point.curve);
            break;
        }
        const auto& next = points[i + 1];
        const auto to = std::min(next.tick, end);
        if (to < from)
            continue;
        // True when the range starts inside this segment or ends before the next point.
        const bool cut = point.tick < from || to < next.tick;
        // Example: a smooth segment from tick 0 to 100 with range [50, 80) samples ticks 50 to 79
        // plus 80, giving 31 linear points at relative ticks 0 to 30. An uncut or flat smooth
        // segment keeps just its two ends.
        if (point.curve == AutomationCurve::smooth && point.value != next.value && cut && from < to)
        {
            // A smooth shape cannot be cut into a shorter smooth segment: sample it per tick.
            const auto ticks = static_cast<std::uint64_t>(to - from);
            // Checked before sampling, so an oversized range fails before any samples are built.
            if (ticks > maxCopiedPoints || copy.size() + ticks > maxCopiedPoints)
                throw std::invalid_argument(tooManyPoints);
            copy.reserve(copy.size() + ticks + 1);
            for (auto tick = from; tick < to; ++tick)
                append(tick, interpolateAutomation(point, next, tick), AutomationCurve::linear);
            append(to, interpolateAutomation(point, next, to),
                   to == next.tick ? next.curve : AutomationCurve::linear);
            continue;
        }
        // The end on next's tick takes next's curve. A clipped end keeps this point's curve, so
        // the copied shape continues the same way.
        append(from, interpolateAutomation(point, next, from), from == next.tick ? next.curve : point.curve);
        append(to, interpolateAutomation(point, next, to), to == next.tick ? next.curve : point.curve);
    }
    return copy;
}

} // namespace quillvane
