/*
 * Converts between a lane's ticks and values and pixel positions inside one rectangle, in both
 * directions. xAt and yAt go from model to screen, valueAt and tickAt go back, and tickAt hands
 * snapping and clamping to a TickAxis built from the same x, width and tick range. Every mapping
 * divides by the tick span, the height or the value range, which usable() requires to be non-zero.
 */
#include "workspace/panels/automation/AutomationPlotGeometry.h"

#include "workspace/panels/SidePanelLayout.h"

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{

bool AutomationPlotGeometry::usable() const noexcept
{
    return width > 0.0f && height > 0.0f && startTick < endTick && maximum > minimum;
}

bool AutomationPlotGeometry::contains(float px, float py) const noexcept
{
    return px >= x && px < x + width && py >= y && py < y + height;
}

double AutomationPlotGeometry::xAt(double tick) const noexcept
{
    // Example: x 10, width 480, ticks 0..960: tick 480 gives 10 + 480 / 960 * 480 = 250. Ticks
    // outside the range map outside the rectangle.
    const double span = static_cast<double>(endTick) - static_cast<double>(startTick);
    return static_cast<double>(x) +
           (tick - static_cast<double>(startTick)) / span * static_cast<double>(width);
}

double AutomationPlotGeometry::yAt(double value) const noexcept
{
    // Screen y grows downward, so the value is measured up from the bottom edge: y 0, height 100,
    // range 0..1, value 0.25 gives 100 - 25 = 75.
    return static_cast<double>(y) + static_cast<double>(height) -
           (value - minimum) / (maximum - minimum) * static_cast<double>(height);
}

double AutomationPlotGeometry::valueAt(double py) const noexcept
{
    const double fraction =
        (static_cast<double>(y) + static_cast<double>(height) - py) / static_cast<double>(height);
    const double value = minimum + fraction * (maximum - minimum);
    // A NaN (no height) falls to the minimum rather than through the clamp.
    if (!(value > minimum))
        return minimum;
    return std::min(value, maximum);
}

std::int64_t AutomationPlotGeometry::tickAt(float px, std::int64_t grid) const noexcept
{
    // Built on each call from this rectangle, so snapping matches what other TickAxis users
    // compute for the same x range.
    const TickAxis axis { static_cast<double>(x), static_cast<double>(width), startTick, endTick };
    return axis.tickAt(px, grid);
}

} // namespace quillvane::desktop
