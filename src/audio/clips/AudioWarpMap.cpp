/*
 * Maps between musical ticks and original-source frames for a tempo-following clip, validates its
 * marker lists, and derives the original frames the clip's musical range covers. warpFrameAtTick
 * and warpTickAtFrame are mutually inverse piecewise-linear maps over warpMarkers. With fewer than
 * two markers they fall back to one straight line over the retained window. tempoFollowSourceRange
 * checks the block's ranges and window against the original and calls validateAudioWarpMaps so the
 * map is well defined. It then maps the clip's first and end ticks to frames and rounds the result
 * to a frame range.
 */
#include "audio/clips/AudioWarpMap.h"

#include "audio/clips/AudioLimits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace quillvane
{
namespace
{

constexpr std::size_t maxMarkerIdBytes = 256;
constexpr double rangeTolerance = 1e-6; // frames

// With no original, the count is 0, so validateAudioWarpMap refuses any marker whose frame is
// above 0 without dereferencing null.
std::uint64_t originalFrameCount(const AudioClipTempoFollow& block) noexcept
{
    return block.originalSource != nullptr ? block.originalSource->frameCount() : 0;
}

// Straight line through (k0, v0) and (k1, v1). Validated markers rise strictly, so for them k1 -
// k0 is never zero.
double lerp(double x, double k0, double k1, double v0, double v1) noexcept
{
    return v0 + (v1 - v0) * (x - k0) / (k1 - k0);
}

} // namespace

double warpFrameAtTick(const AudioClipTempoFollow& block, double tick) noexcept
{
    const auto& markers = block.warpMarkers;
    const auto start = static_cast<double>(block.sourceStartFrame);
    // A lone marker is not a map (validation refuses it); keep the linear map rather than read
    // past the list.
    if (markers.size() < 2)
        return start + static_cast<double>(block.sourceFrameCount) * tick /
                           static_cast<double>(block.sourceLengthTicks);
    // upper_bound finds the first marker whose tick is above the argument. Clamping the index to
    // [1, size - 1] selects the segment that contains the tick, or the first or last segment when
    // the tick lies outside, which gives extrapolation. Example: markers at ticks 0, 480 and 960
    // with frames 0, 1000 and 3000. Tick 720 gives index 2, segment (480, 960), and frame 1000 +
    // 2000 x 240/480 = 2000. Tick 1200 clamps to the same segment and extrapolates to 4000.
    const auto above = std::upper_bound(markers.begin(), markers.end(), tick,
                                        [](double value, const AudioWarpMarker& marker)
                                        { return value < static_cast<double>(marker.tick); });
    const auto i = std::clamp<std::ptrdiff_t>(above - markers.begin(), 1,
                                              static_cast<std::ptrdiff_t>(markers.size()) - 1);
    const auto& a = markers[static_cast<std::size_t>(i - 1)];
    const auto& b = markers[static_cast<std::size_t>(i)];
    return lerp(tick, static_cast<double>(a.tick), static_cast<double>(b.tick),
                static_cast<double>(a.sourceFrame), static_cast<double>(b.sourceFrame));
}

double warpTickAtFrame(const AudioClipTempoFollow& block, double sourceFrame) noexcept
{
    const auto& markers = block.warpMarkers;
    if (markers.size() < 2)
        return (sourceFrame - static_cast<double>(block.sourceStartFrame)) *
               static_cast<double>(block.sourceLengthTicks) / static_cast<double>(block.sourceFrameCount);
    // The same search over source frames inverts the map: with the markers above, frame 2000 gives
    // tick 720.
    const auto above = std::upper_bound(markers.begin(), markers.end(), sourceFrame,
                                        [](double value, const AudioWarpMarker& marker)
                                        { return value < static_cast<double>(marker.sourceFrame); });
    const auto i = std::clamp<std::ptrdiff_t>(above - markers.begin(), 1,
                                              static_cast<std::ptrdiff_t>(markers.size()) - 1);
    const auto& a = markers[static_cast<std::size_t>(i - 1)];
    const auto& b = markers[static_cast<std::size_t>(i)];
    return lerp(sourceFrame, static_cast<double>(a.sourceFrame), static_cast<double>(b.sourceFrame),
                static_cast<double>(a.tick), static_cast<double>(b.tick));
}

void validateAudioWarpMaps(const AudioClipTempoFollow& block)
{
    if (block.warpMarkers.size() > audio_limits::maxWarpMarkersPerList ||
        block.renderedWarpMarkers.size() > audio_limits::maxWarpMarkersPerList)
        throw std::invalid_argument("Too many audio warp markers.");
    if (block.originalSource == nullptr)
        throw std::invalid_argument("Audio timing is missing its original source.");
    // Only the confirmed list must end on the retained window; the rendered list keeps the
    // ordering and range rules without the endpoint rule.
    validateAudioWarpMap(block, block.warpMarkers, true);
    validateAudioWarpMap(block, block.renderedWarpMarkers, false);
    // The downbeat may sit anywhere from tick 0 through the end of the original's musical range,
    // both ends included.
    if (block.warpDownbeat < 0 || block.warpDownbeat > block.sourceLengthTicks)
        throw std::invalid_argument("The downbeat must fit the original musical source range.");
}

void validateTempoFollowTiming(const AudioClipTempoFollow& block)
{
    validateAudioWarpMaps(block);
}

void validateAudioWarpMap(const AudioClipTempoFollow& block, const std::vector<AudioWarpMarker>& markers,
                          bool requireEndpoints)
{
    // An empty list is valid and stands for the straight-line default.
    if (markers.empty())
        return;
    if (markers.size() < 2)
        throw std::invalid_argument("An audio warp map needs two endpoints.");

    const auto frames = originalFrameCount(block);
    // The string_view keys point into the markers' own ids, which outlive the loop, so no id is
    // copied.
    std::unordered_set<std::string_view> seen;
    seen.reserve(markers.size());
    for (std::size_t i = 0; i < markers.size(); ++i)
    {
        const auto& marker = markers[i];
        if (marker.id.empty() || marker.id.size() > maxMarkerIdBytes || !seen.insert(marker.id).second)
            throw std::invalid_argument("Warp marker identities must be unique and bounded.");
        // The first marker needs only a non-negative tick. Each later marker must be strictly
        // above its predecessor in both tick and frame, which keeps every segment's key span
        // nonzero. Frames may reach the original's length, that end included.
        const bool tickRises = i == 0 ? marker.tick >= 0 : marker.tick > markers[i - 1].tick;
        const bool frameRises = i == 0 || marker.sourceFrame > markers[i - 1].sourceFrame;
        if (!tickRises || !frameRises || marker.sourceFrame > frames)
            throw std::invalid_argument(
                "Warp markers must be ordered in both musical time and source frames.");
    }

    if (!requireEndpoints)
        return;
    const auto& first = markers.front();
    const auto& last = markers.back();
    // Compared without forming sourceStartFrame + sourceFrameCount, which an unchecked block
    // could overflow.
    const bool lastOnWindowEnd = last.sourceFrame >= block.sourceStartFrame &&
                                 last.sourceFrame - block.sourceStartFrame == block.sourceFrameCount;
    // For example, a window starting at 100 with 900 frames needs its first marker at tick 0 and
    // frame 100, and its last at sourceLengthTicks and frame 1000.
    if (first.tick != 0 || first.sourceFrame != block.sourceStartFrame ||
        last.tick != block.sourceLengthTicks || !lastOnWindowEnd)
        throw std::invalid_argument("Warp endpoints must match the retained source range.");
}

std::vector<AudioWarpMarker> audioWarpMarkersOrEndpoints(const AudioClipTempoFollow& block)
{
    if (!block.warpMarkers.empty())
        return block.warpMarkers;
    // Default endpoints are created pinned and map the window start to tick 0 and the window end
    // to sourceLengthTicks, so they meet the endpoint rule above.
    return {
        AudioWarpMarker { "warp-start", block.sourceStartFrame, 0, true },
        AudioWarpMarker { "warp-end", block.sourceStartFrame + block.sourceFrameCount,
                          block.sourceLengthTicks, true },
    };
}

void clearRenderedWarp(AudioClipTempoFollow& block) noexcept
{
    block.renderedWarpMarkers.clear();
    block.tempoAnchors.clear();
}

AudioFrameRange tempoFollowSourceRange(const AudioClipTempoFollow& block)
{
    constexpr auto span = audio_limits::maxMusicalSpan;
    // These range checks come before any map query. A sourceLengthTicks of at least 1 keeps the
    // fallback line from dividing by zero, and the span limits bound the ticks passed to the map.
    if (block.originalSource == nullptr || block.originalSource->sampleRate == 0 ||
        block.sourceLengthTicks < 1 || block.sourceLengthTicks > span || block.lengthTicks < 1 ||
        block.lengthTicks > span || block.offsetTicks < -span || block.offsetTicks > span)
        throw std::invalid_argument("Invalid tempo-follow musical source range.");

    const auto frames = block.originalSource->frameCount();
    // The test is written as frames - start < count so the window end is never formed as a sum.
    // Because start is below frames, the subtraction cannot wrap.
    if (block.sourceStartFrame >= frames || block.sourceFrameCount == 0 ||
        frames - block.sourceStartFrame < block.sourceFrameCount)
        throw std::invalid_argument("Tempo-follow original source window is outside its retained media.");

    validateAudioWarpMaps(block);

    const double total = static_cast<double>(frames);
    const double d = warpFrameAtTick(block, static_cast<double>(block.offsetTicks));
    const double e = warpFrameAtTick(block, static_cast<double>(block.offsetTicks + block.lengthTicks));
    // The map extrapolates beyond its ends, so a trim that reaches past the original shows up as d
    // below 0 or e above the frame total. rangeTolerance lets tiny rounding error through.
    if (!std::isfinite(d) || !std::isfinite(e) || d < -rangeTolerance || e > total + rangeTolerance)
        throw std::invalid_argument("Tempo-follow trim exceeds the retained original source.");

    // The ends are clamped to [0, total] and rounded to whole frames. In a 2,000-frame original, d
    // = 99.6 and e = 1000.2 become a range that starts at 100 and holds 900 frames. A range that
    // rounds to nothing is refused.
    const auto g = std::llround(std::max(d, 0.0));
    const auto h = std::llround(std::min(e, total));
    if (g >= h)
        throw std::invalid_argument("Tempo-follow source range must contain at least one original frame.");
    return { static_cast<std::uint64_t>(g), static_cast<std::uint64_t>(h - g) };
}

} // namespace quillvane
