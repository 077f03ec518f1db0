/*
 * Validates a Song's audio clips against project limits. validateAudioClips walks the tracks and
 * checks track kind, content, unique ids and counts. It runs the shared validateClip template on
 * each placed clip and each history source clip. One AudioClipValidationContext collects retained
 * sources, warp markers and anchors across the project, so the totals are enforced over all clips
 * together. audioFramesToArrangementEnd turns a tick span into a whole frame count.
 */
#include "audio/clips/AudioClipRules.h"

#include "audio/clips/AudioLimits.h"
#include "audio/clips/AudioWarpMap.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace quillvane
{
namespace
{

// Subtracted before rounding up so that a rounding error just above a whole frame does not add an
// extra frame.
constexpr double frameEpsilon = 0.0000001;
// 2 to the 63rd; frame counts must stay below it.
constexpr double twoTo63 = 9223372036854775808.0;

// Frames from a rounded-up real frame position, clamped to what an unsigned 64-bit count holds.
std::uint64_t framesFromReal(double frames) noexcept
{
    // For example, 100.00000004 becomes ceil(99.99999994) = 100, while 100.3 becomes 101.
    const double whole = std::ceil(frames - frameEpsilon);
    // Written as a negation so that NaN also returns 0, along with zero and negative values.
    if (!(whole > 0.0))
        return 0;
    // 2 to the 64th; anything at or above it saturates instead of overflowing the cast.
    if (whole >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(whole);
}

void checkTempoFollow(AudioClipValidationContext& context, std::int64_t startTick,
                      const AudioClipTempoFollow& block)
{
    context.sources.retain(block.originalSource);
    validateAudioWarpMaps(block);

    const auto markers =
        static_cast<std::uint64_t>(block.warpMarkers.size()) + block.renderedWarpMarkers.size();
    if (markers > audio_limits::maxRetainedWarpMarkers - context.warpMarkers)
        throw std::invalid_argument("Project has too many retained warp markers.");
    context.warpMarkers += markers;

    (void)tempoFollowSourceRange(block);

    // Guards start + lengthTicks against signed overflow before later code adds them.
    if (block.lengthTicks > std::numeric_limits<std::int64_t>::max() - startTick)
        throw std::invalid_argument("Tempo-follow position exceeds supported musical time.");

    constexpr auto span = audio_limits::maxMusicalSpan;
    // The unsigned cast turns a negative length into a huge value, so one comparison rejects both
    // signs.
    if (static_cast<std::uint64_t>(block.renderedLengthTicks) > static_cast<std::uint64_t>(span) ||
        block.renderedOffsetTicks < -span || block.renderedOffsetTicks > span)
        throw std::invalid_argument("Invalid rendered tempo source range.");

    const auto& anchors = block.tempoAnchors;
    if (anchors.size() > audio_limits::maxAnchorsPerBlock ||
        anchors.size() > audio_limits::maxRetainedAnchors - context.tempoAnchors)
        throw std::invalid_argument("Too many retained tempo-follow anchors.");
    context.tempoAnchors += anchors.size();

    if (anchors.empty())
        return;
    // Anchors are either absent or at least two. They run from tick 0 at frame 0 to
    // renderedLengthTicks at a nonzero frame.
    if (anchors.size() < 2 || anchors.front().tick != 0 || anchors.front().frame != 0 ||
        anchors.back().tick != block.renderedLengthTicks || anchors.back().frame == 0)
        throw std::invalid_argument("Invalid tempo-follow render endpoints.");
    const auto maxFrame = audio_limits::maxSourceFrames(block.originalSource->sampleRate);
    // Starting at -1 lets the first anchor at tick 0 pass the strictly-increasing test; frames
    // only need to be non-decreasing.
    std::int64_t previousTick = -1;
    std::uint64_t previousFrame = 0;
    for (const auto& anchor : anchors)
    {
        if (anchor.tick <= previousTick || anchor.frame < previousFrame || anchor.frame > maxFrame)
            throw std::invalid_argument("Invalid tempo-follow render anchors.");
        previousTick = anchor.tick;
        previousFrame = anchor.frame;
    }
}

void checkFade(double seconds, double duration)
{
    // A fade may equal the duration exactly; NaN, infinities and negative values are refused.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > duration)
        throw std::invalid_argument(
            "Each audio fade must fit the clip duration. Shorten the fades before trimming.");
}

// Both clip records carry the same fields under the same names, so one body serves both.
template <typename Clip>
void validateClip(AudioClipValidationContext& context, const Clip& clip, AudioClipRole role)
{
    validateAudioText(clip.id);
    validateAudioText(clip.name);
    validateAudioText(clip.groupId);
    validateAudioText(clip.timingGroupId);
    // Clips in a linked timing group must follow tempo, and an absolute time must not follow
    // tempo, so the two timings cannot be combined.
    if (!clip.timingGroupId.empty() && !clip.tempoFollow.has_value())
        throw std::invalid_argument("Linked audio timing requires Follow tempo.");
    if (clip.audioTiming.has_value())
    {
        const double time = *clip.audioTiming;
        if (!std::isfinite(time) || time < 0.0 || time > audio_limits::maxAnchoredSeconds ||
            clip.tempoFollow.has_value())
            throw std::invalid_argument(
                "An absolute audio reference must have a finite time and fixed duration.");
    }
    if (clip.id.empty())
        throw std::invalid_argument("Audio clip identities must not be empty.");
    if (clip.color > 0xFFFFFFu)
        throw std::invalid_argument("Audio clip color must be a24-bit RGB value.");
    // The unsigned cast makes negative curve values huge, so a single bound accepts only 0 through
    // 3.
    if (static_cast<std::uint32_t>(clip.fadeInCurve) > 3u ||
        static_cast<std::uint32_t>(clip.fadeOutCurve) > 3u)
        throw std::invalid_argument("Unknown audio fade curve.");
    if (clip.asset == nullptr)
        throw std::invalid_argument("An audio clip is missing its embedded source.");
    context.sources.retain(clip.asset);
    if (clip.start < 0)
        throw std::invalid_argument("Audio clip positions must not be negative.");

    if (clip.tempoFollow.has_value())
        checkTempoFollow(context, clip.start, *clip.tempoFollow);

    const auto& source = *clip.asset;
    const auto sourceFrames = source.frameCount();
    // The first test guarantees that sourceFrames − sourceStartFrame cannot underflow. For
    // example, with 1,000 source frames and a start of 900, a frameCount of 100 passes and 101
    // fails.
    if (clip.sourceStartFrame >= sourceFrames || clip.frameCount == 0 ||
        clip.frameCount > sourceFrames - clip.sourceStartFrame)
        throw std::invalid_argument("Audio clip trim is outside its source frames.");
    if (!std::isfinite(clip.gain) || clip.gain < 0.0f || clip.gain > audio_limits::maxClipGain)
        throw std::invalid_argument("Audio clip gain must be between0 and2.");

    const double rate = source.sampleRate;
    double duration = static_cast<double>(clip.frameCount) / rate;
    // For a placed tempo-following clip, fades may span the longer of its musical length and its
    // source length.
    if (role == AudioClipRole::placed && clip.tempoFollow.has_value())
    {
        const auto& song = context.song;
        const double musical =
            secondsAtTick(song, clip.start + clip.tempoFollow->lengthTicks) - secondsAtTick(song, clip.start);
        duration = std::max(musical, duration);
    }
    checkFade(clip.fadeInSeconds, duration);
    checkFade(clip.fadeOutSeconds, duration);
    // A subnormal length does not survive the project text reliably; zero is how a fade is off.
    for (const double fade : { clip.fadeInSeconds, clip.fadeOutSeconds })
        if (fade != 0.0 && !std::isnormal(fade))
            throw std::invalid_argument(
                "Audio fade durations are too small to save reliably. Use zero to disable a fade.");

    // History source clips are checked only as records; they are not fitted to the arrangement.
    if (role != AudioClipRole::placed)
        return;
    const auto& song = context.song;
    const auto endTick = arrangementEndTick(song);
    if (clip.start >= endTick)
        throw std::invalid_argument("Audio clip must start inside the arrangement.");
    if (clip.tempoFollow.has_value())
    {
        if (endTick - clip.start < clip.tempoFollow->lengthTicks)
            throw std::invalid_argument(
                "Tempo-follow clip extends past the arrangement. Trim it or extend the arrangement.");
        return;
    }
    // An anchored clip measures the frames from its anchored seconds to the end; other clips
    // measure from their start tick.
    const auto available = clip.audioTiming.has_value()
                               ? framesFromReal((secondsAtTick(song, endTick) - *clip.audioTiming) * rate)
                               : audioFramesToArrangementEnd(song, clip.start, source.sampleRate);
    if (available < clip.frameCount)
        throw std::invalid_argument(
            "Audio clip extends past the arrangement. Trim it or extend the arrangement.");
}

} // namespace

void validateAudioClip(AudioClipValidationContext& context, const AudioClip& clip, AudioClipRole role)
{
    validateClip(context, clip, role);
}

void validateAudioClip(AudioClipValidationContext& context, const AudioSourceClip& clip, AudioClipRole role)
{
    validateClip(context, clip, role);
}

void validateAudioClips(const Song& song)
{
    AudioClipValidationContext context(song);
    // Views point into clip ids owned by the song, which is not modified while validation runs.
    std::unordered_set<std::string_view> clipIds;
    std::size_t clipCount = 0;
    std::size_t historySourceClips = 0;

    for (const auto& track : song.tracks)
    {
        if (track.trackKind != 0 && track.trackKind != 1)
            throw std::invalid_argument("Unknown track kind.");
        if (track.trackKind == 0)
        {
            if (!track.audioClips.empty())
                throw std::invalid_argument("MIDI tracks cannot contain audio clips.");
            continue;
        }

        if (!track.notes.empty() || !track.controllers.empty() || !track.phrases.empty() ||
            track.instrument.has_value())
            throw std::invalid_argument(
                "Audio tracks cannot contain MIDI performance, MIDI phrases or a synthesizer instrument.");
        for (const auto& clip : track.audioClips)
        {
            // The count is incremented before the comparison, so the clip past the limit is the
            // one refused.
            if (++clipCount > audio_limits::maxPlacedClips)
                throw std::invalid_argument("Project exceeds 4,096 audio clips.");
            validateAudioText(clip.id);
            validateAudioText(clip.name);
            if (clip.id.empty() || !clipIds.insert(clip.id).second)
                throw std::invalid_argument("Audio clip IDs must be unique and nonempty.");
            validateAudioClip(context, clip, AudioClipRole::placed);

            if (clip.sourceHistory.size() > audio_limits::maxHistoryEntries)
                throw std::invalid_argument("An audio clip may retain at most8 processing revisions.");
            for (const auto& entry : clip.sourceHistory)
            {
                validateAudioText(entry.processing);
                const auto count = entry.sourceClips.size();
                if (entry.processing.empty() || count == 0 || count > audio_limits::maxSourceClipsPerEntry)
                    throw std::invalid_argument("Invalid audio processing history entry.");
                // The total runs across every clip in the project, not per clip.
                if (historySourceClips + count > audio_limits::maxHistorySourceClips)
                    throw std::invalid_argument("Project processing history exceeds4,096 source snapshots.");
                historySourceClips += count;
                for (const auto& sourceClip : entry.sourceClips)
                    validateAudioClip(context, sourceClip, AudioClipRole::historySource);
            }
        }
    }
}

std::uint64_t audioFramesToArrangementEnd(const Song& song, std::int64_t tick, std::uint32_t sampleRate)
{
    const auto endTick = arrangementEndTick(song);
    // The tick must lie within 0 to the end tick, and the rate within the supported sample-rate
    // limits.
    if (tick < 0 || tick > endTick || sampleRate < audio_limits::minSampleRate ||
        sampleRate > audio_limits::maxSampleRate)
        throw std::invalid_argument("Choose an audio frame range inside the arrangement.");
    const double frames = (secondsAtTick(song, endTick) - secondsAtTick(song, tick)) * sampleRate;
    // The frame span must be finite, non-negative and below 2 to the 63rd before it is rounded up
    // to whole frames.
    if (!std::isfinite(frames) || frames < 0.0 || frames >= twoTo63)
        throw std::invalid_argument("Audio frame range exceeds supported time.");
    return framesFromReal(frames);
}

} // namespace quillvane
