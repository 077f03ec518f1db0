/*
 * Turns pointer positions on the loop ruler into snapped loop ranges, and picks which bar lines
 * and bar numbers the timeline draws at a zoom. snapTickWithin is the shared snapping step:
 * loopDragRange snaps the pointer through it and then shapes a range according to the drag mode.
 * barGridLines converts a pixel span into ticks, reads bar lengths from the song's meter map, and
 * uses barStep to choose power-of-two bar strides for lines and labels. The functions keep no
 * state between calls.
 */
#include "workspace/timeline/LoopRulerRules.h"

#include "document/model/Song.h"
#include "document/time/MeterMap.h"

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{

std::int64_t snapTickWithin(double tick, std::int64_t limit, std::int64_t grid) noexcept
{
    // Rejecting a non-finite tick here also keeps NaN or infinity away from the integer cast at
    // the end, where converting them would be undefined.
    if (limit < 1 || !std::isfinite(tick))
        return 0;
    const double clamped = std::clamp(tick, 0.0, static_cast<double>(limit));
    // A grid of 0 or less acts as 1, so the division below never divides by zero.
    const std::int64_t step = std::max<std::int64_t>(grid, 1);
    // std::round goes away from zero at the half.
    const double steps = std::round(clamped / static_cast<double>(step));
    const double snapped = steps * static_cast<double>(step);
    return static_cast<std::int64_t>(std::clamp(snapped, 0.0, static_cast<double>(limit)));
}

std::optional<TimelineLoopRange> loopDragRange(int mode, const TimelineLoopRange& pressRange,
                                               double pressTick, double currentTick,
                                               std::int64_t arrangementEnd, std::int64_t grid) noexcept
{
    const std::int64_t end = arrangementEnd;
    if (end < 1 || !std::isfinite(pressTick) || !std::isfinite(currentTick))
        return std::nullopt;
    // The grid is capped at the arrangement's length, so a single step never reaches past its end;
    // for example, end 480 with grid 960 works as grid 480.
    const std::int64_t g = std::clamp<std::int64_t>(grid, 1, end);
    const std::int64_t current = snapTickWithin(currentTick, end, g);

    if (mode == 0)
    {
        const std::int64_t press = snapTickWithin(pressTick, end, g);
        // A press at 100 and a current tick of 300 that snap apart give 100..300 in either drag
        // direction, because the smaller end always comes first.
        if (press != current)
            return TimelineLoopRange { std::min(press, current), std::max(press, current) };
        // Both ends snapped to one point, so one grid step is used instead: it ends at the press
        // when the unsnapped pointer moved left. Example: with end 960 and g 240, a press snapped
        // to 960 whose pointer did not move left falls through to the last case and gives
        // 720..960.
        if (pressTick > currentTick && press > 0)
            return TimelineLoopRange { std::max<std::int64_t>(press - g, 0), press };
        if (press < end)
            return TimelineLoopRange { press, std::min(press + g, end) };
        return TimelineLoopRange { std::max<std::int64_t>(end - g, 0), end };
    }

    // Modes 1 to 3 start from the press-time range, so it must be non-empty and lie inside 0..end.
    if (pressRange.start < 0 || pressRange.start >= pressRange.end || pressRange.end > end)
        return std::nullopt;
    switch (mode)
    {
        case 2:
            // Taking the minimum with end - 1 keeps the range at least one tick long.
            return TimelineLoopRange { std::min(current, pressRange.end - 1), pressRange.end };
        case 3:
            return TimelineLoopRange { pressRange.start, std::max(current, pressRange.start + 1) };
        case 1:
        {
            const double limit = static_cast<double>(end);
            // The raw pointer distance is clamped to plus or minus the arrangement's length, then
            // rounded to whole steps. Example: range 240..720, end 1920, g 240, pointer moved 300
            // ticks, so 1.25 steps rounds to 1, the offset is 240, and the range becomes 480..960.
            const double distance = std::clamp(currentTick - pressTick, -limit, limit);
            const std::int64_t offset = std::llround(distance / static_cast<double>(g)) * g;
            const std::int64_t length = pressRange.end - pressRange.start;
            // Clamping the start to 0..end - length keeps the whole moved range inside the
            // arrangement at its original length.
            const std::int64_t start =
                std::clamp(pressRange.start + offset, std::int64_t { 0 }, end - length);
            return TimelineLoopRange { start, start + length };
        }
        default:
            return std::nullopt;
    }
}

namespace
{

// The smallest power of two, at most 2^24, that spreads bars of this width at least `gap` apart.
std::int64_t barStep(double barPixels, double gap) noexcept
{
    // Doubles until step bars span at least `gap` pixels. Example: 3-pixel bars with gap 8 give 1
    // (3 px), then 2 (6 px), then 4 (12 px), so 4.
    std::int64_t step = 1;
    while (step < (std::int64_t { 1 } << 24) && static_cast<double>(step) * barPixels < gap)
        step *= 2;
    return step;
}

} // namespace

std::vector<BarGridLine> barGridLines(const Song& song, double firstPixel, double lastPixel,
                                      double pixelsPerTick)
{
    if (!std::isfinite(firstPixel) || !std::isfinite(lastPixel) || !std::isfinite(pixelsPerTick) ||
        pixelsPerTick <= 0.0 || firstPixel > lastPixel)
        return {};
    const double limit = static_cast<double>(timelineTickLimit);
    // Pixels become ticks clamped to 0..timelineTickLimit before the cast, so a far-scrolled view
    // cannot overflow.
    const auto firstTick = static_cast<std::int64_t>(std::clamp(firstPixel / pixelsPerTick, 0.0, limit));
    const auto lastTick = static_cast<std::int64_t>(std::clamp(lastPixel / pixelsPerTick, 0.0, limit));

    const MeterMap meters = buildMeterMap(song.meters);
    // The shortest bar is taken from the meter in force at the first tick and from every meter
    // change inside the span, so the strides below suit the densest bars visible.
    std::int64_t shortestBar = std::min(meterBarLength(meters.pointAt(firstTick)), timelineTickLimit);
    for (const auto& point : meters.points())
        if (point.tick > firstTick && point.tick <= lastTick)
            shortestBar = std::min(shortestBar, meterBarLength(point));
    // A floor of 1 keeps barPixels positive, so barStep's loop always makes progress.
    shortestBar = std::max<std::int64_t>(shortestBar, 1);

    const double barPixels = static_cast<double>(shortestBar) * pixelsPerTick;
    const std::int64_t lineStep = barStep(barPixels, 8.0);
    const std::int64_t labelStep = barStep(barPixels, 38.0);

    // The first bar is rounded down to a multiple of lineStep, for example bar 13 with step 4
    // becomes 12. Lines then stay on the same bars while scrolling, and because both steps are
    // powers of two, every labelled bar also gets a line.
    const std::int64_t firstBar = meters.barAtTick(firstTick) / lineStep * lineStep;
    const std::int64_t lastBar = meters.barAtTick(lastTick);
    std::vector<BarGridLine> lines;
    for (std::int64_t bar = firstBar; bar <= lastBar; bar += lineStep)
    {
        const std::int64_t start = meters.tickAtBar(static_cast<std::int32_t>(bar));
        // Bars that start past the tick limit end the list, even if the last visible bar is later.
        if (start > timelineTickLimit)
            break;
        lines.push_back({ static_cast<int>(bar), start, bar % labelStep == 0 });
    }
    return lines;
}

} // namespace quillvane::desktop
