#pragma once

#include "document/model/AutomationLane.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

// The points of `lane` over [start, end), with ticks relative to `start` and empty ids, keeping
// the value curve exactly: a smooth ramp that the range cuts is sampled at every tick. Empty
// when the range lies before the first point (the value there is the caller's own). Throws
// std::invalid_argument for an empty range, a damaged lane or a copy of more than a million
// points; the lane is only read.
[[nodiscard]] std::vector<AutomationPoint> copyAutomationRange(const AutomationLane& lane, std::int64_t start,
                                                               std::int64_t end);

// Appends a point at `tick` - `rangeStart`, replacing the last point when it already has that
// relative tick; refuses the 1,000,001st point.
void appendCopiedAutomationPoint(std::vector<AutomationPoint>& copy, std::int64_t rangeStart,
                                 std::int64_t tick, double value, AutomationCurve curve);

} // namespace quillvane
