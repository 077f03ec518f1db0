/*
 * Holds the tempo lane's geometry and its song edits as free functions, so the lane component
 * supplies only pixels, scroll and scale. The range, height, tick and grab lookups are pure
 * conversions. The edits change a song copy and then re-render tempo-following audio clips when
 * those report stale. The overview helpers map between the overview strip's width, ticks and the
 * timeline's scroll.
 */
#include "workspace/timeline/TempoGraphRules.h"

#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/Song.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillvane::desktop
{
namespace
{

constexpr double defaultLow = 80.0;
constexpr double defaultHigh = 160.0;
constexpr double rangeMargin = 15.0;
constexpr double grabDistance = 8.0;

// The re-render is skipped when tempoAudioClipsNeedRefresh reports nothing stale.
void refreshStaleTempoClips(Song& song)
{
    if (tempoAudioClipsNeedRefresh(song))
        refreshTempoAudioClips(song, {});
}

} // namespace

TempoRange visibleTempoRange(const std::vector<TempoPoint>& points) noexcept
{
    // Starting from 80 to 160 the range only widens: one point at 150 BPM gives 80 to 165, one at
    // 60 gives 45 to 160.
    TempoRange range { defaultLow, defaultHigh };
    for (const TempoPoint& point : points)
    {
        range.low = std::min(range.low, point.bpm - rangeMargin);
        range.high = std::max(range.high, point.bpm + rangeMargin);
    }
    // Clamped last, so the margins never carry the range past the tempo limits.
    range.low = std::max(range.low, minTempoBpm);
    range.high = std::min(range.high, maxTempoBpm);
    return range;
}

double tempoLaneY(double bpm, double height, TempoRange range) noexcept
{
    // Linear with the high end at the top: with 80 to 160 in an 80-pixel lane, 120 BPM lies at y
    // 40.
    return (range.high - bpm) / (range.high - range.low) * height;
}

double tempoAtLaneY(double y, double height, TempoRange range) noexcept
{
    const double bpm = range.high - y / height * (range.high - range.low);
    // The negated test also catches NaN, as from y 0 in a zero-height lane, and returns the
    // minimum.
    if (!(bpm > minTempoBpm))
        return minTempoBpm;
    return std::min(bpm, maxTempoBpm);
}

std::int64_t tempoLaneTickAt(double x, double scroll, double pixelsPerTick, std::int64_t grid,
                             std::int64_t endTick) noexcept
{
    // A grid of 0 or less snaps to single ticks. Example: scroll 200, x 40 and 0.25 px per tick
    // give tick 960, which a grid of 240 keeps at 4 steps, so 960.
    const double step = static_cast<double>(std::max<std::int64_t>(grid, 1));
    const double snapped = std::round((scroll + x) / pixelsPerTick / step) * step;
    // A NaN (no scale) and everything below 1 fall to 0; far right stops at the end.
    if (!(snapped >= 1.0))
        return 0;
    if (!(snapped < static_cast<double>(endTick)))
        return std::max<std::int64_t>(endTick, 0);
    return static_cast<std::int64_t>(snapped);
}

int tempoPointNear(const std::vector<TempoPoint>& points, double x, double scroll,
                   double pixelsPerTick) noexcept
{
    // Returns the first match in list order, so where points overlap on screen the earlier one
    // wins, not the closest.
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const double pointX = static_cast<double>(points[i].tick) * pixelsPerTick - scroll;
        if (std::abs(pointX - x) < grabDistance)
            return static_cast<int>(i);
    }
    return -1;
}

void removeTempoPointsAt(Song& song, std::int64_t tick)
{
    // Every point at the tick goes, duplicates included.
    std::erase_if(song.tempos, [tick](const TempoPoint& point) { return point.tick == tick; });
    refreshStaleTempoClips(song);
}

void moveTempoPoint(Song& song, TempoPoint grabbed, std::int64_t tick, double bpm)
{
    // The old position is cleared before setTempoPoint places the point at its target tick.
    std::erase_if(song.tempos, [&](const TempoPoint& point) { return point.tick == grabbed.tick; });
    song.setTempoPoint(tick, bpm, grabbed.curve);
    refreshStaleTempoClips(song);
}

void addTempoPoint(Song& song, std::int64_t tick, double bpm, TempoCurve curve)
{
    song.setTempoPoint(tick, bpm, curve);
    refreshStaleTempoClips(song);
}

std::int64_t overviewTickAt(double x, double width, std::int64_t endTick) noexcept
{
    // x 150 of a 600-wide overview with end 9600 gives tick 2400; negative or NaN ratios give 0,
    // and x at or past the width gives the end.
    const double tick = x / width * static_cast<double>(endTick);
    if (!(tick > 0.0))
        return 0;
    if (!(tick < static_cast<double>(endTick)))
        return endTick;
    return static_cast<std::int64_t>(tick);
}

int centredScrollX(std::int64_t tick, double pixelsPerTick, int viewportWidth) noexcept
{
    // Half the viewport is subtracted to centre the tick: tick 4800 at 0.05 px per tick in an
    // 800-pixel view gives 240 - 400, below 0, so 0.
    const double x = static_cast<double>(tick) * pixelsPerTick - static_cast<double>(viewportWidth) / 2.0;
    if (!(x > 0.0))
        return 0;
    // Very large positions are capped at the int maximum before the cast.
    return static_cast<int>(std::min(std::round(x), static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace quillvane::desktop
