/*
 * Computes the pieces of an audio clip that survive a punch and leaves each cut to the caller's
 * crop function. It first refuses locked, grouped or sourceless clips. It then finds frame and
 * tick boundaries for the left and right pieces, using tick-exact, render-grid frames for
 * Follow-tempo clips, and finally assigns ids.
 */
#include "recording/capture/PunchRemnants.h"

#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowPlan.h"
#include "document/model/Song.h"
#include "recording/RecordingStateError.h"
#include "recording/capture/PunchFrames.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillvane
{
namespace
{

constexpr const char* betweenTicksText =
    "This punch boundary falls between Follow-tempo ticks. Choose a musical boundary or use Fixed audio.";

// The tick at exactly `seconds`; a time between two ticks cannot be a Follow-tempo boundary.
std::int64_t exactTickAt(const Song& song, double seconds)
{
    const std::int64_t tick = song.tickAtSeconds(seconds);
    // tickAtSeconds and secondsAtTick must round-trip within 1e-10 seconds; otherwise the punch
    // time lies between two ticks.
    if (std::abs(secondsAtTick(song, tick) - seconds) > 1e-10)
        throw RecordingStateError(betweenTicksText);
    return tick;
}

} // namespace

std::vector<AudioClip> punchRemnants(const Song& song, const Track& track, const AudioClip& clip,
                                     double punchIn, double punchOut, const PunchRemainderCrop& crop,
                                     const std::function<std::string()>& freshClipId)
{
    checkAudioClipLocks(song, track, clip);
    if (!clip.timingGroupId.empty())
        throw RecordingStateError("Unlink the existing audio timing group before replacing its range.");
    if (clip.asset == nullptr || clip.asset->sampleRate == 0)
        throw RecordingStateError("The existing audio clip has no source audio to keep around the punch.");

    const bool follows = clip.tempoFollow.has_value();
    const double clipStart = audioClipStartSeconds(song, clip);
    const double clipEnd = follows ? secondsAtTick(song, audioClipEndTick(song, clip))
                                   : clipStart + audioClipDurationSeconds(clip);
    if (punchIn <= clipStart && punchOut >= clipEnd)
        return {};

    const std::uint32_t rate = clip.asset->sampleRate;
    const std::uint64_t frames = clip.frameCount;
    // The left end is rounded down and the right start up, so a frame straddling a boundary goes
    // to the punch. Both are clamped to the clip's frameCount.
    std::uint64_t leftFrames = framesAtSeconds(punchIn - clipStart, rate, frames, false);
    std::uint64_t rightStart = framesAtSeconds(punchOut - clipStart, rate, frames, true);
    // For fixed audio, both tick bounds stay at clip.start, because the crop uses ticks only for
    // Follow-tempo clips.
    const std::int64_t musicalEnd =
        follows ? clip.start + clip.tempoFollow->lengthTicks : audioClipEndTick(song, clip);
    std::int64_t leftEndTick = clip.start;
    std::int64_t rightStartTick = follows ? musicalEnd : clip.start;

    if (follows)
    {
        if (!isTempoFollowRenderCurrent(song, clip))
            throw RecordingStateError("Prepare the current Follow-tempo render before punching.");
        // Only a side that is actually cut needs an exact tick. A punch starting before the clip
        // leaves leftFrames at 0, so no left piece is made.
        const bool cutsLeft = punchIn > clipStart;
        const bool cutsRight = punchOut < clipEnd;
        if (cutsLeft)
            leftEndTick = exactTickAt(song, punchIn);
        if (cutsRight)
            rightStartTick = exactTickAt(song, punchOut);
        // Frames on the render's grid, so the pieces line up with what the render plays.
        const double renderStart = secondsAtTick(song, tempoFollowRenderWindow(song, clip).startTick);
        // base is the clip start's frame on the render grid. Example: render at 0 s, clip at 1 s,
        // rate 48000 give base 48000, so a boundary at 1.5 s lands 24000 frames into the clip.
        const long long base = std::llround((clipStart - renderStart) * rate);
        const auto gridFrame = [&](std::int64_t tick)
        {
            const long long frame = std::llround((secondsAtTick(song, tick) - renderStart) * rate) - base;
            return static_cast<std::uint64_t>(
                std::clamp<long long>(frame, 0, static_cast<long long>(frames)));
        };
        if (cutsLeft)
            leftFrames = gridFrame(leftEndTick);
        if (cutsRight)
            rightStart = gridFrame(rightStartTick);
    }

    std::vector<AudioClip> pieces;
    // No empty piece is produced: there is no left piece when the punch starts at frame 0, and no
    // right piece when it ends at or after the last frame.
    if (leftFrames > 0)
        pieces.push_back(crop(song, clip, 0, leftFrames, clip.start, leftEndTick));
    if (rightStart < frames)
    {
        AudioClip right = crop(song, clip, rightStart, frames, rightStartTick, musicalEnd);
        // freshClipId is called only when two pieces exist, so a lone right piece uses no new id.
        if (!pieces.empty())
            right.id = freshClipId();
        pieces.push_back(std::move(right));
    }
    // The first piece kept, left or right, goes on as the clip itself.
    if (!pieces.empty())
        pieces.front().id = clip.id;
    return pieces;
}

} // namespace quillvane
