#pragma once

#include <cstdint>

namespace quillvane::desktop
{

// How an automation lane is laid onto a rectangle: ticks from `startTick` at the left edge to
// `endTick` at the right, values from `minimum` at the bottom to `maximum` at the top. The
// automation panel and the timeline's overlay each make one and hand it to the same painter and
// point gesture, so a point lands on the same tick and value whichever view it was dragged in.
// Positions are worked out in double: a float loses whole ticks long before a song ends.
struct AutomationPlotGeometry
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    double minimum = 0.0;
    double maximum = 0.0;

    // Width and height positive, a tick range and a value range.
    [[nodiscard]] bool usable() const noexcept;
    // Whether the point lies inside the rectangle (left and top edges inclusive).
    [[nodiscard]] bool contains(float px, float py) const noexcept;

    [[nodiscard]] double xAt(double tick) const noexcept;
    [[nodiscard]] double yAt(double value) const noexcept;
    // The value at a height, held inside minimum..maximum.
    [[nodiscard]] double valueAt(double py) const noexcept;
    // The tick under x, snapped half away from zero to a multiple of `grid` (1 below 2) and held
    // inside startTick..endTick.
    [[nodiscard]] std::int64_t tickAt(float px, std::int64_t grid) const noexcept;
};

} // namespace quillvane::desktop
