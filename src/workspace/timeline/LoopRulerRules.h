#pragma once

#include "document/model/ArrangementRecords.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The furthest tick the arrangement's bar lines and snapping reach.
inline constexpr std::int64_t timelineTickLimit = 115'200'000;

// The tick clamped to 0..limit, snapped to the nearest multiple of the grid (a grid below 2 is
// 1; half-way goes away from zero) and clamped again. 0 for a limit below 1 or a tick that is not
// finite.
[[nodiscard]] std::int64_t snapTickWithin(double tick, std::int64_t limit, std::int64_t grid) noexcept;

// What a loop-ruler drag would commit. Mode 0 draws a new range between the snapped press and
// current ticks (a drag that snaps to one point takes one grid step, leftwards when the pointer
// went left); mode 1 moves the press-time range by whole grid steps, keeping its length; mode 2
// moves its start, mode 3 its end, never past the other edge. Everything stays within 0..end.
// No range when the arrangement is empty, a tick is not finite, or (modes 1-3) the press-time
// range is not a sane range inside the arrangement.
[[nodiscard]] std::optional<TimelineLoopRange> loopDragRange(int mode, const TimelineLoopRange& pressRange,
                                                             double pressTick, double currentTick,
                                                             std::int64_t arrangementEnd,
                                                             std::int64_t grid) noexcept;

// One bar line of the timeline and the loop ruler.
struct BarGridLine
{
    int bar = 0; // 0-based
    std::int64_t startTick = 0;
    bool labelled = false;

    bool operator==(const BarGridLine&) const = default;
};

// The bar lines over a pixel span at a scale: every bar, or every 2nd, 4th, ... so that lines
// stay at least 8 px apart, and bar numbers on every bar divisible by the step that keeps them
// 38 px apart. The steps follow the shortest bar in the span. Empty for inputs that are not
// finite, a scale of 0 or less, or a span that runs backwards.
[[nodiscard]] std::vector<BarGridLine> barGridLines(const Song& song, double firstPixel, double lastPixel,
                                                    double pixelsPerTick);

} // namespace quillvane::desktop
