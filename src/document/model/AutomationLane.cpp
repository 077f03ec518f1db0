// Reading a lane is done by the audio thread while it renders: valueAt and
// interpolateAutomation take no locks, allocate nothing and do no I/O.

#include "document/model/AutomationLane.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace quillvane
{

AutomationRange automationTargetRange(AutomationTarget target)
{
    switch (target)
    {
        case AutomationTarget::volume:
        case AutomationTarget::sendLevel:
            return { 0.0, 2.0 };
        case AutomationTarget::pan:
        case AutomationTarget::pitchBend:
            return { -1.0, 1.0 };
        case AutomationTarget::pluginParameter:
            return { 0.0, 1.0 };
        case AutomationTarget::midiController:
            return { 0.0, 127.0 };
    }
    // Reached only for a stored value outside the enumerators, since the switch has no default.
    throw std::invalid_argument("Unknown automation target.");
}

double interpolateAutomation(const AutomationPoint& from, const AutomationPoint& to,
                             std::int64_t tick) noexcept
{
    if (tick <= from.tick)
        return from.value;
    if (tick >= to.tick)
        return to.value;
    // A hold segment keeps the first value up to, but not including, to.tick, where the check
    // above already returns to.value.
    if (from.curve == AutomationCurve::hold)
        return from.value;
    // In doubles, so that ticks of a damaged lane cannot overflow.
    const auto start = static_cast<double>(from.tick);
    // Example: from tick 0 at 0.2 to tick 480 at 1.0, tick 120 gives x = 0.25, so linear 0.4 and
    // smooth 0.325.
    double x = (static_cast<double>(tick) - start) / (static_cast<double>(to.tick) - start);
    x = std::clamp(x, 0.0, 1.0);
    if (from.curve == AutomationCurve::smooth)
        x = (3.0 - 2.0 * x) * x * x;
    const double value = from.value + (to.value - from.value) * x;
    // Clamping keeps floating-point rounding from stepping outside the two point values.
    return std::clamp(value, std::min(from.value, to.value), std::max(from.value, to.value));
}

double AutomationLane::valueAt(std::int64_t tick, double fallback) const noexcept
{
    if (readMode == AutomationReadMode::off || points.empty() || tick < points.front().tick)
        return fallback;
    // Finds the first point after the tick, so a point exactly at the tick becomes the segment
    // start and yields its own value; the points must be sorted by tick.
    const auto next =
        std::upper_bound(points.begin(), points.end(), tick,
                         [](std::int64_t t, const AutomationPoint& point) { return t < point.tick; });
    if (next == points.end())
        return points.back().value;
    return interpolateAutomation(*std::prev(next), *next, tick);
}

} // namespace quillvane
