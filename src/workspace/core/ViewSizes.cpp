/*
 * Sizes two views from document data and keeps no state. One turns the song's arrangement end into
 * a scrollable width through its meter map. The other picks a starting pitch from a pattern's
 * notes.
 */
#include "workspace/core/ViewSizes.h"

#include "document/model/Song.h"

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{
namespace
{

constexpr std::int64_t maxArrangementTick = 115'200'000;
constexpr double maxContentWidth = 1'073'741'823.0;
constexpr std::int32_t emptyBarsAfterEnd = 8;
constexpr double margin = 24.0;

} // namespace

int timelineContentWidth(const Song& song, double pixelsPerTick, int visibleWidth)
{
    const int visible = std::max(visibleWidth, 1);
    if (!std::isfinite(pixelsPerTick) || pixelsPerTick <= 0.0)
        return visible;
    const auto meters = song.meterMap();
    // One tick is taken off the end so that an arrangement ending exactly on a bar line gives the
    // bar holding its last tick, not the next one. An end of 0 maps to tick 0.
    const std::int32_t lastBar = meters->barAtTick(std::max<std::int64_t>(arrangementEndTick(song) - 1, 0));
    // Taking the start of bar lastBar + 9 leaves eight whole empty bars. For example, last bar 3
    // ends at the start of bar 12, so bars 4 to 11 are empty.
    const std::int64_t end = std::min(meters->tickAtBar(lastBar + emptyBarsAfterEnd + 1), maxArrangementTick);
    const double width =
        std::max(std::ceil(static_cast<double>(end) * pixelsPerTick) + margin, static_cast<double>(visible));
    // Clamping in double before the cast keeps the value inside int range.
    return static_cast<int>(std::clamp(width, 1.0, maxContentWidth));
}

int pianoCentrePitch(bool drumRack, std::span<const Note> notes)
{
    if (notes.empty())
        return drumRack ? 48 : 72;
    std::int64_t sum = 0;
    for (const auto& note : notes)
        sum += note.pitch;
    // Integer division truncates, so pitches 60 and 61 average 60, giving 68.
    const std::int64_t average = sum / static_cast<std::int64_t>(notes.size());
    return static_cast<int>(std::clamp<std::int64_t>(average + 8, 40, 96));
}

} // namespace quillvane::desktop
