/*
 * Time and geometry maths behind clip gestures on the timeline: gain and fade drags, fade-handle
 * layout and hit testing, and edge resizing. Conversions between ticks and clip-relative audio
 * seconds use the song's tempo map. When a clip's tempo-follow data matches its rendered state,
 * they use linear interpolation between its tempo anchors, from frame to tick or back. Fade drags
 * measure movement in clip seconds through audioClipSecondsAt. The handle layout places each
 * handle at the tick that tickAtClipSeconds gives for its fade time.
 */
#include "workspace/timeline/ClipGestureRules.h"

#include "workspace/commands/TimelineTools.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/AudioClip.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace quillvane::desktop
{
namespace
{

double sampleRateOf(const AudioClip& clip) noexcept
{
    // A clip with no asset reports a rate of 0, and audioClipSourceSecondsAt then returns 0.
    return clip.asset != nullptr ? static_cast<double>(clip.asset->sampleRate) : 0.0;
}

// Linear between the two anchors around `value` (read through `key`), giving the other side
// through `other`; the callers handle values outside the anchors.
template <typename Key, typename Other>
double interpolateAnchors(const std::vector<TempoAnchor>& anchors, double value, Key key, Other other)
{
    // Needs at least two anchors. The scan stops at the first anchor whose key is not below value,
    // or at the last anchor. With keys 0, 100 and 400 and a value of 250, it picks 100–400 at a
    // fraction of 0.5. The span is floored at 1 so equal keys never divide by zero.
    std::size_t next = 1;
    while (next + 1 < anchors.size() && key(anchors[next]) < value)
        ++next;
    const TempoAnchor& a = anchors[next - 1];
    const TempoAnchor& b = anchors[next];
    const double span = std::max(key(b) - key(a), 1.0);
    return other(a) + (other(b) - other(a)) * (value - key(a)) / span;
}

double anchorTick(const TempoAnchor& anchor)
{
    return static_cast<double>(anchor.tick);
}

double anchorFrame(const TempoAnchor& anchor)
{
    return static_cast<double>(anchor.frame);
}

// The fractional tick at clip-relative seconds, clamped to the clip's audio.
double tickAtClipSeconds(const Song& song, const AudioClip& clip, double seconds)
{
    const double clamped = std::clamp(seconds, 0.0, audioClipDurationSeconds(clip));
    const auto start = static_cast<double>(clip.start);
    // A clip without a usable warp map is converted through the tempo map, counting from its
    // start's seconds.
    if (!audioClipFollowsWarpMap(clip))
        return song.fractionalTickAtSeconds(song.secondsAtFractionalTick(start) + clamped);
    const auto& follow = *clip.tempoFollow;
    const auto& anchors = follow.tempoAnchors;
    const double frame = clamped * sampleRateOf(clip);
    // Frames before the first anchor map to the clip start. Frames after the last anchor map to
    // the rendered end.
    if (frame < anchorFrame(anchors.front()))
        return start;
    if (frame > anchorFrame(anchors.back()))
        return start + static_cast<double>(follow.renderedLengthTicks);
    return start + interpolateAnchors(anchors, frame, anchorFrame, anchorTick);
}

} // namespace

double audioClipGainAfterDrag(double gain, double dragPixels)
{
    // Gain must be within 0..2. Every 200 px of drag multiplies the gain by 10, so 0.5 dragged up
    // 100 px gives about 1.58, and the result is clamped at 2. A silent clip dragged up starts
    // from 0.001, because multiplying zero never changes it; dragged down, it stays at 0.
    if (!std::isfinite(gain) || gain < 0.0 || gain > 2.0 || !std::isfinite(dragPixels))
        throw std::invalid_argument("Invalid audio clip gain gesture.");
    if (dragPixels == 0.0)
        return gain;
    if (gain == 0.0 && dragPixels < 0.0)
        return 0.0;
    const double base = gain == 0.0 ? 0.001 : gain;
    return std::clamp(base * std::pow(10.0, dragPixels / 200.0), 0.0, 2.0);
}

bool audioClipFollowsWarpMap(const AudioClip& clip) noexcept
{
    if (!clip.tempoFollow)
        return false;
    const auto& follow = *clip.tempoFollow;
    // The warp map is used only with at least two anchors, and only when the rendered length,
    // offset and reverse state still match the clip's current settings.
    return follow.tempoAnchors.size() >= 2 && follow.lengthTicks == follow.renderedLengthTicks &&
           follow.offsetTicks == follow.renderedOffsetTicks && follow.renderedReversed == clip.reversed;
}

double audioClipSourceSecondsAt(const Song& song, const AudioClip& clip, double tick)
{
    const double rate = sampleRateOf(clip);
    // Writing !(rate > 0.0) also catches a NaN rate.
    if (!(rate > 0.0))
        return 0.0;
    const double duration = audioClipDurationSeconds(clip);
    const auto start = static_cast<double>(clip.start);
    if (!audioClipFollowsWarpMap(clip))
        return std::clamp(song.secondsAtFractionalTick(tick) - song.secondsAtFractionalTick(start), 0.0,
                          duration);
    const auto& follow = *clip.tempoFollow;
    const auto& anchors = follow.tempoAnchors;
    // The offset is clamped to the rendered length and then mapped from tick to frame through the
    // anchors. Dividing by the rate gives seconds.
    const double offset = std::clamp(
        tick - start, 0.0, static_cast<double>(std::max<std::int64_t>(follow.renderedLengthTicks, 0)));
    if (offset < anchorTick(anchors.front()))
        return 0.0;
    if (offset > anchorTick(anchors.back()))
        return duration;
    return interpolateAnchors(anchors, offset, anchorTick, anchorFrame) / rate;
}

double audioClipSecondsAt(const Song& song, const AudioClip& clip, double tick)
{
    const auto start = static_cast<double>(clip.start);
    const double startSeconds = song.secondsAtFractionalTick(start);
    // Before the clip start, the result is negative seconds from the tempo map. Past the end, it
    // is the duration plus the tempo-map seconds after the end. This lets a drag keep measuring
    // outside the clip.
    if (tick < start)
        return song.secondsAtFractionalTick(tick) - startSeconds;
    const double duration = audioClipDurationSeconds(clip);
    const double end = clip.tempoFollow ? start + static_cast<double>(clip.tempoFollow->lengthTicks)
                                        : song.fractionalTickAtSeconds(startSeconds + duration);
    if (tick <= end)
        return audioClipSourceSecondsAt(song, clip, tick);
    return duration + song.secondsAtFractionalTick(tick) - song.secondsAtFractionalTick(end);
}

double audioClipFadeAfterDrag(const Song& song, const AudioClip& clip, bool fadeIn, double pressTick,
                              double currentTick)
{
    const double moved =
        audioClipSecondsAt(song, clip, currentTick) - audioClipSecondsAt(song, clip, pressTick);
    // A fade-in grows as the pointer moves right, and a fade-out shrinks. Moving 0.3 s right turns
    // a 1.0 s fade-out into 0.7 s, clamped to the clip's duration.
    const double length = fadeIn ? clip.fadeInSeconds + moved : clip.fadeOutSeconds - moved;
    return std::clamp(length, 0.0, audioClipDurationSeconds(clip));
}

AudioClipFadeHandles::Hit AudioClipFadeHandles::hitTest(double x, double y) const noexcept
{
    const auto hits = [&](const Handle& handle)
    {
        // Each handle gets 2 px of slop. A handle of size 0, which was never laid out, is never
        // hit.
        return handle.size > 0.0 && x >= handle.left - 2.0 && x <= handle.left + handle.size + 2.0 &&
               y >= handle.top - 2.0 && y <= handle.top + handle.size + 2.0;
    };
    const auto distance = [&](const Handle& handle)
    {
        const double dx = x - (handle.left + handle.size / 2.0);
        const double dy = y - (handle.top + handle.size / 2.0);
        return dx * dx + dy * dy;
    };
    const bool in = hits(fadeIn);
    const bool out = hits(fadeOut);
    // When the handles overlap, the nearer centre wins, and a tie goes to fade-in.
    if (in && out)
        return { distance(fadeOut) >= distance(fadeIn), true };
    if (in)
        return { true, true };
    if (out)
        return { false, true };
    return {};
}

AudioClipFadeHandles audioClipFadeHandles(const Song& song, const AudioClip& clip, float pixelsPerTick,
                                          double top, double height)
{
    AudioClipFadeHandles handles;
    // Returning early leaves both handles at size 0, so hitTest finds nothing.
    if (clip.asset == nullptr || clip.frameCount == 0 || !(pixelsPerTick > 0.0f))
        return handles;
    const auto scale = static_cast<double>(pixelsPerTick);
    const double left = static_cast<double>(clip.start) * scale + 1.0;
    const double right = static_cast<double>(audioClipEndTick(song, clip)) * scale - 1.0;
    // The clip is inset 1 px on each side. Clips narrower than 24 px, or rows shorter than 12 px,
    // get no handles. 12 px handles need at least 32 px of height and 80 px of width; otherwise
    // handles are 10 px.
    if (right - left < 24.0 || height < 12.0)
        return handles;
    const double size = height >= 32.0 && right - left >= 80.0 ? 12.0 : 10.0;
    const auto placed = [&](double seconds)
    {
        const double x =
            std::clamp(tickAtClipSeconds(song, clip, seconds) * scale, left + size / 2.0, right - size / 2.0);
        return AudioClipFadeHandles::Handle { x - size / 2.0, top + 1.0, size };
    };
    const double duration = audioClipDurationSeconds(clip);
    handles.fadeIn = placed(clip.fadeInSeconds);
    // The fade-out handle sits where the fade-out begins: the duration minus the fade-out, floored
    // at 0.
    handles.fadeOut = placed(std::max(duration - clip.fadeOutSeconds, 0.0));
    // When the handles are closer than size + 2, the fade-out moves below the fade-in if the row
    // is tall enough. Otherwise each handle is pushed half a size outward while staying inside the
    // clip.
    if (std::abs(handles.fadeOut.left - handles.fadeIn.left) < size + 2.0)
    {
        if (height >= 2.0 * size + 3.0)
            handles.fadeOut.top += size + 1.0;
        else
        {
            handles.fadeIn.left = std::max(handles.fadeIn.left - size / 2.0, left);
            handles.fadeOut.left = std::min(handles.fadeOut.left + size / 2.0, right - size);
        }
    }
    return handles;
}

std::int64_t resizedClipEdge(std::int64_t clipStart, std::int64_t clipLength, bool startEdge,
                             double deltaTicks, std::int64_t grid, std::int64_t arrangementEnd)
{
    // The start edge may move within 0..end-1 and the end edge within start+1..arrangementEnd, so
    // the length stays at least 1. Snapping happens before clamping. max(low, high) keeps the
    // clamp valid when high falls below low.
    const std::int64_t oldEdge = startEdge ? clipStart : clipStart + clipLength;
    const std::int64_t low = startEdge ? 0 : clipStart + 1;
    const std::int64_t high = startEdge ? clipStart + clipLength - 1 : arrangementEnd;
    const std::int64_t edge = snapToGrid(deltaTicks + static_cast<double>(oldEdge), grid);
    return std::clamp(edge, low, std::max(low, high));
}

} // namespace quillvane::desktop
