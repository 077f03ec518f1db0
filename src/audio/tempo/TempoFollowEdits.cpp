/*
 * Edits that change the musical range of a tempo-following clip. A length change builds a new
 * follow block from the part of the original the clip plays, carrying warp markers and fades
 * along. A source-frame trim turns render frames into ticks through the stored anchors. Both
 * public edits work on a Song copy and commit by move.
 */
#include "audio/tempo/TempoFollowEdits.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioLimits.h"
#include "audio/clips/AudioWarpMap.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// The confirmed markers of a following clip carried over to a new musical length: new pinned
// endpoints on the window the clip played, and every marker strictly inside its musical range
// rescaled to the new length.
void rescaleWarpMarkers(const AudioClipTempoFollow& old, AudioClipTempoFollow& block)
{
    // The scale is new length over old length. For example, with old offset 480, old length 960
    // and new length 1920, a marker at tick 960 lands on (960 − 480) × 2 = 960.
    const double scale = static_cast<double>(block.lengthTicks) / static_cast<double>(old.lengthTicks);
    const auto rescale = [&](std::int64_t tick)
    { return std::llround(static_cast<double>(tick - old.offsetTicks) * scale); };

    // The old endpoint markers are not carried over; pinned markers at ticks 0 and lengthTicks on
    // the retained window replace them.
    block.warpMarkers.push_back({ makeUniqueAudioId("warp-"), block.sourceStartFrame, 0, true });
    for (const auto& marker : old.warpMarkers)
        if (marker.tick > old.offsetTicks && marker.tick < old.offsetTicks + old.lengthTicks)
            block.warpMarkers.push_back(
                { marker.id, marker.sourceFrame, rescale(marker.tick), marker.pinned });
    block.warpMarkers.push_back({ makeUniqueAudioId("warp-"), block.sourceStartFrame + block.sourceFrameCount,
                                  block.lengthTicks, true });
    // The downbeat is clamped so that it stays inside the new length.
    block.warpDownbeat = std::clamp<std::int64_t>(rescale(old.warpDownbeat), 0, block.lengthTicks);
    validateAudioWarpMaps(block);
}

double musicalSeconds(const Song& song, std::int64_t start, std::int64_t length)
{
    return secondsAtTick(song, start + length) - secondsAtTick(song, start);
}

} // namespace

void setAudioClipMusicalLength(Song& song, int trackIndex, const std::string& clipId,
                               std::int64_t lengthTicks)
{
    // The original is validated first, so a song that is already invalid is refused before any
    // change.
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, clip);
    // The length must fit between the clip start and the arrangement end.
    require(lengthTicks > 0 && arrangementEndTick(copy) - clip.start >= lengthTicks,
            "Choose a musical length that fits the arrangement.");
    // False commits nothing, so the song stays exactly as it was.
    if (!applyAudioClipMusicalLength(copy, clip, lengthTicks))
        return;
    validateAudioClips(copy);
    song = std::move(copy);
}

bool applyAudioClipMusicalLength(const Song& song, AudioClip& clip, std::int64_t lengthTicks)
{
    AudioClipTempoFollow block;
    if (clip.tempoFollow.has_value())
    {
        // For a clip that already follows, the source range it currently plays becomes the whole
        // retained window.
        const auto range = tempoFollowSourceRange(*clip.tempoFollow);
        block.originalSource = clip.tempoFollow->originalSource;
        block.sourceStartFrame = range.startFrame;
        block.sourceFrameCount = range.frameCount;
    }
    else
    {
        block.originalSource = clip.asset;
        block.sourceStartFrame = clip.sourceStartFrame;
        block.sourceFrameCount = clip.frameCount;
    }
    // The musical length of the window equals the clip length, so the clip fills its window.
    block.sourceLengthTicks = lengthTicks;
    block.lengthTicks = lengthTicks;
    if (clip.tempoFollow.has_value())
    {
        // Markers are rescaled, and may be refused by validation, before the equal-length test
        // returns.
        if (!clip.tempoFollow->warpMarkers.empty())
            rescaleWarpMarkers(*clip.tempoFollow, block);
        if (lengthTicks == clip.tempoFollow->lengthTicks)
            return false;
    }

    const double was = audioClipDurationSeconds(clip);
    const double now = musicalSeconds(song, clip.start, lengthTicks);
    // Each fade keeps its share of the duration, capped at the new duration. A 1 s fade on a 4 s
    // clip becomes 0.5 s at 2 s.
    for (double* fade : { &clip.fadeInSeconds, &clip.fadeOutSeconds })
        *fade = std::min(*fade * now / was, now);

    clip.tempoFollow = std::move(block);
    // The clip's timing now comes from the tempo map alone, and its release tail is cleared.
    clip.audioTiming.reset();
    clip.releaseTailFrames = 0;
    return true;
}

std::int64_t tempoAnchorTickAtFrame(const AudioClipTempoFollow& block, double frame)
{
    const auto& anchors = block.tempoAnchors;
    // Interpolation needs at least one segment, that is, two anchors.
    if (anchors.size() < 2)
        throw std::invalid_argument("Source-frame trim exceeds supported musical time.");
    const auto above = std::upper_bound(anchors.begin(), anchors.end(), frame,
                                        [](double value, const TempoAnchor& anchor)
                                        { return value < static_cast<double>(anchor.frame); });
    // The index is clamped to [1, size − 1], so frames before the first anchor or past the last
    // use the end segments. With anchors (0, 0) and (960, 48000), frame 24000 gives tick 480 and
    // frame 60000 gives tick 1200.
    const auto i = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
        above - anchors.begin(), 1, static_cast<std::ptrdiff_t>(anchors.size()) - 1));
    // A run of anchors on one frame (a span too short to render a frame) gives no slope; take the
    // nearest earlier anchor on another frame.
    auto left = i - 1;
    while (left > 0 && anchors[left].frame == anchors[i].frame)
        --left;
    const auto& a = anchors[left];
    const auto& b = anchors[i];
    // If every anchor shares one frame, the width floor of one frame keeps the division finite.
    const double frames = std::max(static_cast<double>(b.frame) - static_cast<double>(a.frame), 1.0);
    const double tick = static_cast<double>(a.tick) + static_cast<double>(b.tick - a.tick) *
                                                          (frame - static_cast<double>(a.frame)) / frames;
    if (!std::isfinite(tick) || std::abs(tick) > static_cast<double>(audio_limits::maxMusicalSpan))
        throw std::invalid_argument("Source-frame trim exceeds supported musical time.");
    return std::llround(tick);
}

void trimAudioClipSourceFrames(Song& song, int trackIndex, const std::string& clipId,
                               std::uint64_t sourceStartFrame, std::uint64_t frameCount)
{
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    // Unchanged frames return before the lock and currency checks.
    if (sourceStartFrame == clip.sourceStartFrame && frameCount == clip.frameCount)
        return;
    checkAudioClipLocks(copy, track, clip);

    if (!clip.tempoFollow.has_value())
    {
        clip.sourceStartFrame = sourceStartFrame;
        clip.frameCount = frameCount;
    }
    else
    {
        // Currency is tested on the untouched song, which still matches the copy here.
        require(isTempoFollowRenderCurrent(song, clip),
                "Prepare Follow tempo before trimming by source frames.");
        const auto rendered = clip.asset->frameCount();
        require(sourceStartFrame < rendered && frameCount > 0 && rendered - sourceStartFrame >= frameCount,
                "The source-frame trim is outside the visible render.");

        auto& block = *clip.tempoFollow;
        // Offsets are taken within the clip's current played frames.
        const double shift =
            static_cast<double>(sourceStartFrame) - static_cast<double>(clip.sourceStartFrame);
        const double played = static_cast<double>(clip.frameCount);
        const double count = static_cast<double>(frameCount);
        // The render is stored forwards but played backwards, so a reversed clip mirrors the
        // range. With 1,000 played frames, a shift of 100 and a count of 500, it reads frames
        // 400–900 rather than 100–600.
        const auto t0 = tempoAnchorTickAtFrame(block, clip.reversed ? played - shift - count : shift);
        const auto t1 = tempoAnchorTickAtFrame(block, clip.reversed ? played - shift : shift + count);
        require(t0 < t1, "Source-frame trim must retain at least one musical tick.");
        // Reversed musical ticks count from the other end, so the offset grows by the ticks cut
        // from the clip's end.
        block.offsetTicks += clip.reversed ? block.lengthTicks - t1 : t0;
        block.lengthTicks = t1 - t0;
        (void)tempoFollowSourceRange(block);
        // Fades are measured against the duration of the new musical length from the clip's start.
        const double seconds = musicalSeconds(copy, clip.start, block.lengthTicks);
        require(seconds >= clip.fadeInSeconds && seconds >= clip.fadeOutSeconds,
                "Each fade must fit the trimmed clip. Shorten fades before trimming.");
    }

    // Locks are checked again on the clip's changed range before validation and commit.
    checkAudioClipLocks(copy, track, clip);
    validateAudioClips(copy);
    song = std::move(copy);
}

} // namespace quillvane
