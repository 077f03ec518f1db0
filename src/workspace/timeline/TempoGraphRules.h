#pragma once

// The pure rules of the tempo lane and the arrangement overview: which tempos the lane spans and
// where a tempo or a tick lies in it, which point a press grabs, the tempo point edits it runs on
// the job thread, and how the overview maps its width onto the arrangement. Horizontal positions
// are worked out in double: single precision loses whole ticks in long songs.

#include "document/model/TempoPoint.h"

#include <cstdint>
#include <vector>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

struct TempoRange
{
    double low = 80.0;
    double high = 160.0;

    bool operator==(const TempoRange&) const = default;
};

// At least 80 to 160 BPM, widened to 15 BPM beyond the slowest and fastest point, and kept
// inside 4 to 1,000 BPM.
[[nodiscard]] TempoRange visibleTempoRange(const std::vector<TempoPoint>& points) noexcept;

// The height of a tempo in a lane `height` pixels high, and the tempo at a height (held inside
// 4 to 1,000 BPM).
[[nodiscard]] double tempoLaneY(double bpm, double height, TempoRange range) noexcept;
[[nodiscard]] double tempoAtLaneY(double y, double height, TempoRange range) noexcept;

// The tick under lane x with the timeline's scale and scroll, on the grid (halves away from zero);
// below 1 it is 0 and past the arrangement end it is the end.
[[nodiscard]] std::int64_t tempoLaneTickAt(double x, double scroll, double pixelsPerTick, std::int64_t grid,
                                           std::int64_t endTick) noexcept;

// The first point in list order whose x lies less than 8 px from `x`; -1 for none.
[[nodiscard]] int tempoPointNear(const std::vector<TempoPoint>& points, double x, double scroll,
                                 double pixelsPerTick) noexcept;

// The tempo lane's edits, run on a song copy. Each ends by rendering again the audio clips that
// follow tempo when the change left them stale; refusals throw std::invalid_argument with the
// user's text.
// Removes every point at the tick.
void removeTempoPointsAt(Song& song, std::int64_t tick);
// The point that was at `grabbed.tick` (a copy: the list changes under it) moves to `tick` with `bpm`,
// keeping its curve; any other point at the old tick goes with it, and a point at the new tick is replaced.
void moveTempoPoint(Song& song, TempoPoint grabbed, std::int64_t tick, double bpm);
void addTempoPoint(Song& song, std::int64_t tick, double bpm, TempoCurve curve);

// The arrangement overview: the tick under x of an overview `width` wide (truncated), and the
// timeline's scroll that centres a tick (whole pixels, never left of 0).
[[nodiscard]] std::int64_t overviewTickAt(double x, double width, std::int64_t endTick) noexcept;
[[nodiscard]] int centredScrollX(std::int64_t tick, double pixelsPerTick, int viewportWidth) noexcept;

} // namespace quillvane::desktop
