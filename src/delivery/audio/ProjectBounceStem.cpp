/*
 * Adds one rendered stem to a song as a new audio track. Every edit is made on a private copy, and
 * that copy replaces the caller's song only after the last check passes, so a throw at any step
 * leaves the song as it was. A stem arrives either as a disk-backed asset or as two in-memory
 * channels. Verification checks whichever form it came in, and in-memory audio is interleaved into
 * a new asset before it is placed.
 */
#include "delivery/audio/ProjectBounceStem.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/clips/AudioTrackEdits.h"
#include "delivery/audio/BounceStemRender.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceTiming.h"
#include "document/model/Song.h"
#include "project/serialization/ProjectSerialization.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace quillvane
{

namespace
{

constexpr float bouncedClipGain = 1.4142135f;
constexpr double startTimeTolerance = 1e-12;

// A disk asset must be float stereo at exactly the plan's rate and totalFrames. In-memory audio
// must pass checkBounceAudio and match the plan's rate with its left-channel length.
// isRenderedStemOf runs first, so both branches only ever see a result for this plan and stem.
void verifyStemForSong(const MidiBouncePlan& plan, std::uint64_t stemIndex, const MidiBounceResult& result)
{
    if (!isRenderedStemOf(plan, stemIndex, result))
        throw std::runtime_error("The rendered bounce does not match this selection.");
    if (result.asset)
    {
        const AudioAsset& asset = *result.asset;
        if (!asset.isFloat() || asset.channels != 2 ||
            static_cast<double>(asset.sampleRate) != plan.sampleRate ||
            asset.frameCount() != plan.totalFrames)
            throw std::runtime_error("The disk bounce has a different sample rate or length.");
        return;
    }
    checkBounceAudio(result.audio);
    if (result.audio.sampleRate != plan.sampleRate || result.audio.left.size() != plan.totalFrames)
        throw std::runtime_error("The rendered bounce has a different sample rate or length.");
}

// Interleaves the two channels frame by frame, so left {a, b} and right {c, d} become {a, c, b,
// d}, a buffer of twice the frame count. A disk asset is passed on as it is.
std::shared_ptr<const AudioAsset> stemSource(const MidiBouncePlan& plan, const MidiBounceResult& result)
{
    if (result.asset)
        return result.asset;
    const std::size_t frames = result.audio.left.size();
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
    {
        samples[2 * i] = result.audio.left[i];
        samples[2 * i + 1] = result.audio.right[i];
    }
    return makeAudioAssetFromPcm(result.name, static_cast<unsigned>(plan.sampleRate), 2, std::move(samples));
}

AudioClip& clipWithId(Track& track, const std::string& clipId)
{
    for (AudioClip& clip : track.audioClips)
        if (clip.id == clipId)
            return clip;
    throw std::runtime_error("The bounced clip was not placed.");
}

} // namespace

int addBouncedStemToSong(Song& song, const MidiBouncePlan& plan, std::uint64_t stemIndex,
                         const MidiBounceResult& result)
{
    // Checked on the original song before anything is copied, for a count of one stem.
    checkProjectBounceCapacity(song, plan, 1);
    verifyStemForSong(plan, stemIndex, result);

    Song copy = song;
    applyBounceTail(copy, plan);
    std::shared_ptr<const AudioAsset> source = stemSource(plan, result);
    // Read from the original song before the new track exists, so the new track's own solo flag
    // cannot count.
    const bool anySolo =
        std::any_of(song.tracks.begin(), song.tracks.end(), [](const Track& t) { return t.solo; });
    const int trackIndex = addAudioTrack(copy, result.name);

    // A source-local plan maps its start into the arrangement through arrangementStartTick and
    // takes that tick's time in the copy. Otherwise the plan's own start tick is used with its
    // start seconds, which may be an exact time between ticks.
    const std::int64_t targetTick = plan.arrangementStartTick.value_or(plan.startTick);
    const double targetSeconds =
        plan.arrangementStartTick ? secondsAtTick(copy, targetTick) : plan.startSeconds;
    // The tick at or before the target time. When rounding lands on a tick whose time is past
    // targetSeconds it steps back one: a time just before tick 101 that rounds to 101 gives 100.
    std::int64_t placementTick = copy.tickAtSeconds(targetSeconds);
    if (placementTick > 0 && secondsAtTick(copy, placementTick) > targetSeconds)
        --placementTick;
    const std::string clipId =
        addAudioClip(copy, trackIndex, std::move(source), std::min(placementTick, targetTick), 0, 0);

    Track& track = copy.tracks.at(static_cast<std::size_t>(trackIndex));
    // Unmuted, unity gain and centred pan, so the track adds no level or pan change of its own to
    // the rendered audio.
    track.mute = false;
    track.solo = anySolo;
    track.gain = 1.0f;
    track.pan = 0.0f;
    AudioClip& clip = clipWithId(track, clipId);
    // The clip start is the target tick wherever addAudioClip put it. When that tick's time
    // differs from the target time by more than the tolerance, audioTiming pins the clip to the
    // exact seconds, e.g. tick 100 at 1.000 s with a plan start of 1.0004 s.
    clip.start = targetTick;
    if (std::abs(secondsAtTick(copy, targetTick) - targetSeconds) > startTimeTolerance)
        clip.audioTiming = targetSeconds;
    setAudioClipGain(copy, trackIndex, clipId, bouncedClipGain);
    // The save check runs on the finished copy; only after it passes does the copy replace the
    // caller's song.
    validateProjectSerialization(copy);

    song = std::move(copy);
    return trackIndex;
}

} // namespace quillvane
