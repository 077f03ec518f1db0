/*
 * Changes which part of its source a clip plays. splitAudioClip, trimAudioClipEdge and
 * slipAudioClip each copy the song, check locks, change the copy, validate it and commit it. Each
 * dispatches on whether the clip follows tempo. A plain clip changes sourceStartFrame and
 * frameCount in frames, using audioClipEdgeFrameOffset. A tempo-following clip changes offsetTicks
 * and lengthTicks of its tempoFollow block. Locks are checked again after the change because the
 * change moves the span that locked sections are tested against.
 */
#include "audio/clips/AudioClipWindowEdits.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioLimits.h"
#include "audio/clips/AudioWarpMap.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace quillvane
{
namespace
{

// Frame arithmetic of plain clips is done signed: sources hold at most 192,000 x 7,210 frames,
// far inside 64 bits, and an edge before the window must stay negative rather than wrap.
std::int64_t signedFrames(std::uint64_t frames) noexcept
{
    return static_cast<std::int64_t>(frames);
}

// The caller has already ensured start < tick < start + length, so leftTicks and rightTicks are
// both positive.
void splitTempoFollowing(const Song& song, AudioClip& left, AudioClip& right, std::int64_t tick)
{
    auto& leftBlock = *left.tempoFollow;
    const auto start = left.start;
    const auto length = leftBlock.lengthTicks;
    const auto leftTicks = tick - start;
    const auto rightTicks = length + start - tick;
    // Fades are compared in seconds: the fade-in must fit before the split point, and the fade-out
    // after it.
    require(secondsAtTick(song, tick) - secondsAtTick(song, start) >= left.fadeInSeconds &&
                secondsAtTick(song, start + length) - secondsAtTick(song, tick) >= left.fadeOutSeconds,
            "This split crosses an audio fade. Shorten the fades before splitting.");

    // The right half copies every field of the left, including tempoFollow and sourceHistory, and
    // gets only a fresh id.
    right = left;
    right.id = makeUniqueAudioId("clip-");
    right.start = tick;
    left.timingGroupId.clear();
    right.timingGroupId.clear();
    auto& rightBlock = *right.tempoFollow;
    rightBlock.lengthTicks = rightTicks;
    leftBlock.lengthTicks = leftTicks;
    // Example: length 960 split 240 ticks in gives halves of 240 and 720. The right half's offset
    // grows by 240, or, for a reversed clip, the left half's offset grows by 720.
    if (left.reversed)
        leftBlock.offsetTicks += rightTicks; // the left part plays the later part of the window
    else
        rightBlock.offsetTicks += leftTicks;
    // The inner edges of both halves get zero-length fades; the outer fades stay where they were.
    right.fadeInSeconds = 0.0;
    left.fadeOutSeconds = 0.0;
}

void splitPlain(const Song& song, AudioClip& left, AudioClip& right, std::int64_t tick)
{
    const auto frames = signedFrames(left.frameCount);
    // Passing true raises d where needed, so that the right half still ends inside the
    // arrangement.
    const auto d = audioClipEdgeFrameOffset(song, left, tick, true);
    // Both halves must keep at least one frame: 0 < d < frameCount.
    require(d > 0 && d < frames, "A split must leave at least one source frame in each clip.");
    const double rate = left.asset->sampleRate;
    require(left.fadeInSeconds <= static_cast<double>(d) / rate &&
                left.fadeOutSeconds <= static_cast<double>(frames - d) / rate,
            "This split crosses an audio fade. Shorten the fades before splitting the clip.");

    right = left;
    right.id = makeUniqueAudioId("clip-");
    right.start = tick;
    // An anchored clip's right half is anchored at the time of the split tick.
    if (right.audioTiming.has_value())
        right.audioTiming = secondsAtTick(song, tick);
    right.timingGroupId.clear();
    // Example: 1000 frames split at d = 300. A plain clip's right half starts 300 frames later in
    // the source. A reversed clip's left half starts 700 frames later, while the right half keeps
    // the original first frame.
    if (left.reversed)
        left.sourceStartFrame += static_cast<std::uint64_t>(frames - d);
    else
        right.sourceStartFrame += static_cast<std::uint64_t>(d);
    right.frameCount = static_cast<std::uint64_t>(frames - d);
    right.fadeInSeconds = 0.0;
    left.frameCount = static_cast<std::uint64_t>(d);
    left.fadeOutSeconds = 0.0;
}

void trimTempoFollowing(const Song& song, AudioClip& clip, std::int64_t tick, bool startEdge)
{
    auto& block = *clip.tempoFollow;
    const auto start = clip.start;
    const auto length = block.lengthTicks;
    // kept is the new length: from tick to the old end for a start edge, or from the old start to
    // tick for an end edge. A tick outside the clip makes kept longer than the current length.
    const auto kept = startEdge ? length + start - tick : tick - start;
    require(kept > 0 && tick >= 0 && tick <= arrangementEndTick(song),
            "Choose a trim edge inside the musical clip source.");

    // Only edges that play the start of the window move the offset: the start of a forward clip,
    // or the end of a reversed clip.
    if (!clip.reversed && startEdge)
        block.offsetTicks += tick - start;
    else if (clip.reversed && !startEdge)
        block.offsetTicks += length - kept; // the end of a reversed clip plays the start of the window
    block.lengthTicks = kept;
    if (startEdge)
        clip.start = tick;
    (void)tempoFollowSourceRange(block);

    // The new length is measured in seconds at the clip's new position, and both fades must fit
    // inside it.
    const double seconds = secondsAtTick(song, clip.start + kept) - secondsAtTick(song, clip.start);
    require(seconds >= clip.fadeInSeconds && seconds >= clip.fadeOutSeconds,
            "Each fade must fit the trimmed clip. Shorten fades before trimming.");
}

void trimPlain(const Song& song, AudioClip& clip, std::int64_t tick, bool startEdge)
{
    // The start edge uses the arrangement adjustment, so the part kept after the new start still
    // ends inside the arrangement.
    const auto e = audioClipEdgeFrameOffset(song, clip, tick, startEdge);
    const auto first = signedFrames(clip.sourceStartFrame);
    const auto frames = signedFrames(clip.frameCount);
    const auto available = signedFrames(clip.asset->frameCount());

    std::int64_t newFirst = first;
    std::int64_t newFrames = 0;
    if (startEdge)
    {
        // Example with first 100 and 1000 frames. A start edge at e = 200 gives a forward window
        // of 300 and 800 frames, while a reversed window keeps 100 and 800 frames. An end edge at
        // e = 600 gives forward 100 and 600, or reversed 500 and 600. A negative e lengthens the
        // clip.
        newFirst = clip.reversed ? first : first + e;
        newFrames = frames - e;
    }
    else
    {
        newFirst = clip.reversed ? first + frames - e : first;
        newFrames = e;
    }
    // The new window must be non-empty and lie entirely inside the source's frames.
    require(newFirst >= 0 && newFirst < available && newFrames > 0 && available - newFirst >= newFrames,
            "The trimmed clip must contain audio and stay inside its embedded source.");

    if (startEdge)
    {
        clip.start = tick;
        // Moving the start of an anchored clip re-anchors it at the new tick's time.
        if (clip.audioTiming.has_value())
            clip.audioTiming = secondsAtTick(song, tick);
    }
    clip.sourceStartFrame = static_cast<std::uint64_t>(newFirst);
    clip.frameCount = static_cast<std::uint64_t>(newFrames);
}

} // namespace

std::int64_t audioClipEdgeFrameOffset(const Song& song, const AudioClip& clip, std::int64_t tick,
                                      bool keepInsideArrangement)
{
    // x is the signed source-frame distance from the clip's start time to the tick. Example: 0.5 s
    // at 48,000 Hz gives 24,000.
    require(tick >= 0 && tick <= arrangementEndTick(song), "Choose a clip edge inside the arrangement.");
    const auto rate = clip.asset != nullptr ? clip.asset->sampleRate : 0u;
    const double sourceFrames = clip.asset != nullptr ? static_cast<double>(clip.asset->frameCount()) : 0.0;
    const double x = rate * (secondsAtTick(song, tick) - audioClipStartSeconds(song, clip));
    // Up to one frame beyond the source is accepted in either direction, which also bounds the
    // cast below.
    require(std::isfinite(x) && x >= -(sourceFrames + 1.0) && x <= sourceFrames + 1.0,
            "Choose a clip edge inside the embedded source audio.");
    auto r = static_cast<std::int64_t>(std::llround(x));
    // Example: with 1000 frames and 300 frames left to the arrangement end, r becomes at least
    // 700, so at most 300 frames remain after the edge.
    if (keepInsideArrangement)
        r = std::max(r, signedFrames(clip.frameCount) -
                            signedFrames(audioFramesToArrangementEnd(song, tick, rate)));
    return r;
}

std::string splitAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick)
{
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& left = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, left);
    // The split point must be strictly inside the clip; a tick equal to either edge is refused.
    require(tick > left.start && tick < audioClipEndTick(copy, left),
            "Choose a split point inside the clip, away from either edge.");

    AudioClip right;
    if (left.tempoFollow.has_value())
        splitTempoFollowing(copy, left, right, tick);
    else
        splitPlain(copy, left, right, tick);
    // Both halves are checked again, because each now has its own span against locked sections.
    checkAudioClipLocks(copy, track, left);
    checkAudioClipLocks(copy, track, right);

    // The id is saved first, because inserting into the vector can invalidate the reference to the
    // left half, and right is moved from.
    auto id = right.id;
    // The position comes from the left half's address inside the vector's storage, so the new clip
    // goes directly after it.
    const auto at = std::next(track.audioClips.begin(), std::distance(track.audioClips.data(), &left) + 1);
    track.audioClips.insert(at, std::move(right));
    validateAudioClips(copy);
    song = std::move(copy);
    return id;
}

void trimAudioClipEdge(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick,
                       bool startEdge)
{
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    // A tick equal to the current edge returns before the lock check, so nothing is refused and
    // nothing is committed.
    if (tick == (startEdge ? clip.start : audioClipEndTick(copy, clip)))
        return;
    checkAudioClipLocks(copy, track, clip);
    if (clip.tempoFollow.has_value())
        trimTempoFollowing(copy, clip, tick, startEdge);
    else
        trimPlain(copy, clip, tick, startEdge);
    checkAudioClipLocks(copy, track, clip);
    validateAudioClips(copy);
    song = std::move(copy);
}

void slipAudioClipSource(AudioClip& clip, std::int64_t offset)
{
    // Example: first 100, 1000 frames and 5000 available allow offsets from -100 to 3900.
    if (!clip.tempoFollow.has_value())
    {
        const auto first = signedFrames(clip.sourceStartFrame);
        const auto frames = signedFrames(clip.frameCount);
        const auto available = clip.asset != nullptr ? signedFrames(clip.asset->frameCount()) : 0;
        require(offset >= -first && offset <= available - frames - first,
                "Slip must keep the entire clip inside its embedded source.");
        clip.sourceStartFrame = static_cast<std::uint64_t>(first + offset);
        return;
    }

    auto& block = *clip.tempoFollow;
    // The offset in frames of the original is applied through the warp map: current offset tick,
    // then frame, plus offset, then back to a tick. The tick difference is then rounded.
    const auto from = static_cast<double>(block.offsetTicks);
    const double frame = warpFrameAtTick(block, from);
    const double delta = warpTickAtFrame(block, frame + static_cast<double>(offset)) - from;
    require(std::isfinite(delta) && std::abs(delta) <= static_cast<double>(audio_limits::maxMusicalSpan),
            "Invalid source slip.");
    block.offsetTicks += std::llround(delta);
    (void)tempoFollowSourceRange(block);
}

void slipAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t offset)
{
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, clip);
    slipAudioClipSource(clip, offset);
    validateAudioClips(copy);
    // A tempo-following slip whose delta rounds to 0 ticks leaves an equal copy and commits
    // nothing.
    if (!(copy == song))
        song = std::move(copy);
}

} // namespace quillvane
