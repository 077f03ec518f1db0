/*
 * Builds an evenly spaced beat grid over one source range: a pinned start marker at the first
 * frame, one unpinned marker for each whole 960-tick beat placed in proportion to its tick, and a
 * pinned end marker at the last frame.
 */
#include "workspace/workflow/ManualBeatMap.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

constexpr std::int64_t ticksPerBeat = 960;
// With both endpoints, the most markers a clip's table and its renders are sized for.
constexpr std::size_t mostMarkers = 131'072;

} // namespace

std::vector<AudioWarpMarker> manualBeatMap(std::uint64_t startFrame, std::uint64_t frameCount,
                                           std::int64_t tickLength)
{
    std::vector<AudioWarpMarker> markers { { "warp-start", startFrame, 0, true } };
    const std::uint64_t endFrame = startFrame + frameCount;
    // A tick length of one beat or less has no interior beats, so only the two endpoints are
    // returned.
    if (tickLength > ticksPerBeat)
        for (std::int64_t tick = ticksPerBeat; tick < tickLength; tick += ticksPerBeat)
        {
            // Throws when adding this beat and the end marker would take the list past mostMarkers
            // entries in total.
            if (markers.size() >= mostMarkers - 1)
                throw std::runtime_error("The source has too many beats for a manual map.");
            // Example: 48,000 frames spanning 3,840 ticks puts tick 960 at 12,000 frames past the
            // start.
            const double offset =
                static_cast<double>(frameCount) * static_cast<double>(tick) / static_cast<double>(tickLength);
            const std::uint64_t frame = startFrame + static_cast<std::uint64_t>(std::llround(offset));
            // On very short ranges rounding can repeat a frame or reach the end; such beats are
            // dropped so frames stay strictly increasing.
            if (frame > markers.back().sourceFrame && frame < endFrame)
                markers.push_back({ "manual-beat-" + std::to_string(tick), frame, tick, false });
        }
    markers.push_back({ "warp-end", endFrame, tickLength, true });
    return markers;
}

} // namespace quillvane::desktop
