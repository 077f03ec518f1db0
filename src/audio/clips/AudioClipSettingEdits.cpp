/*
 * Applies one-setting edits to an audio clip on a copy of the Song. Most of them go through
 * editClipSetting, which validates the incoming song, finds the track and clip on the copy, checks
 * locks, applies a change lambda, validates the copy and moves it back only if it differs.
 * setAudioClipFades and setAudioClipLocked run the same steps inline, each with its own early
 * return. setAudioClipSourceBpm turns a tempo into a tick length and hands it to
 * setAudioClipMusicalLength.
 */
#include "audio/clips/AudioClipSettingEdits.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioWarpMap.h"
#include "audio/tempo/TempoFollowEdits.h"
#include "document/model/Song.h"
#include "document/time/MusicalTime.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace quillvane
{
namespace
{

// Inclusive bounds that setAudioClipSourceBpm checks before any tick arithmetic.
constexpr double minSourceBpm = 4.0;
constexpr double maxSourceBpm = 1000.0;

// The common body of the setting edits that start from a valid Song and commit only a change.
template <typename Change>
void editClipSetting(Song& song, int trackIndex, const std::string& clipId, Change&& change)
{
    // Validating the caller's song first means that a refusal of the copy can only come from the
    // change itself.
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, clip);
    // The lambda receives a reference into the copy, so the caller's song is untouched until the
    // move below.
    change(clip);
    validateAudioClips(copy);
    // An edit that sets the current value, such as a gain equal to the stored gain, leaves a copy
    // equal to the song and assigns nothing.
    if (!(copy == song))
        song = std::move(copy);
}

} // namespace

void toggleAudioClipReverse(Song& song, int trackIndex, const std::string& clipId)
{
    // Toggling twice in a row gives back a song equal to the original.
    editClipSetting(song, trackIndex, clipId, [](AudioClip& clip) { clip.reversed = !clip.reversed; });
}

void setAudioClipFades(Song& song, int trackIndex, const std::string& clipId, double fadeInSeconds,
                       double fadeOutSeconds)
{
    // The incoming song is not validated here, and the lookups come before the equality check, so
    // an unknown track or clip still throws even when the fades match.
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    // A NaN never compares equal, so it reaches validation and is refused there.
    if (fadeInSeconds == clip.fadeInSeconds && fadeOutSeconds == clip.fadeOutSeconds)
        return;
    // Locks are checked only once the requested lengths actually differ.
    checkAudioClipLocks(copy, track, clip);
    clip.fadeInSeconds = fadeInSeconds;
    clip.fadeOutSeconds = fadeOutSeconds;
    validateAudioClips(copy);
    song = std::move(copy);
}

void setAudioClipFadeCurves(Song& song, int trackIndex, const std::string& clipId, int fadeInCurve,
                            int fadeOutCurve)
{
    // The ints are stored as given; shapeFade treats any value other than 1, 2 or 3 as linear, and
    // acceptance is left to validateAudioClips.
    editClipSetting(song, trackIndex, clipId,
                    [&](AudioClip& clip)
                    {
                        clip.fadeInCurve = fadeInCurve;
                        clip.fadeOutCurve = fadeOutCurve;
                    });
}

void setAudioClipGain(Song& song, int trackIndex, const std::string& clipId, float gain)
{
    editClipSetting(song, trackIndex, clipId, [&](AudioClip& clip) { clip.gain = gain; });
}

void setAudioClipLocked(Song& song, int trackIndex, const std::string& clipId, bool locked)
{
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    // Returning before the lock check means that re-locking a locked clip commits nothing and
    // cannot be refused.
    if (clip.locked == locked)
        return;
    // The lock check sees a copy with its own flag cleared, so a locked clip can be unlocked,
    // while a locked track or an overlapping locked section still refuses the edit.
    auto unlocked = clip;
    unlocked.locked = false;
    checkAudioClipLocks(copy, track, unlocked);
    clip.locked = locked;
    validateAudioClips(copy);
    song = std::move(copy);
}

void setAudioClipSourceBpm(Song& song, int trackIndex, const std::string& clipId, double bpm)
{
    require(std::isfinite(bpm) && bpm >= minSourceBpm && bpm <= maxSourceBpm,
            "Source BPM must be finite and between4 and1000.");
    // This reads the caller's song directly; nothing is written here, and the edit itself happens
    // in setAudioClipMusicalLength.
    auto& clip = findAudioClip(findAudioTrack(song, trackIndex), clipId);
    double seconds = audioClipDurationSeconds(clip);
    // A tempo-following clip is measured by the frame count of its original source range at the
    // original's rate, rather than by its rendered frames.
    if (clip.tempoFollow.has_value())
    {
        const auto range = tempoFollowSourceRange(*clip.tempoFollow);
        seconds = static_cast<double>(range.frameCount) / clip.tempoFollow->originalSource->sampleRate;
    }
    // Example: 120 BPM over 2 seconds gives 120 × 2 × ticksPerQuarterNote / 60, which is four
    // quarter notes of ticks.
    const double ticks = bpm * seconds * static_cast<double>(ticksPerQuarterNote) / 60.0;
    // The length must be at least one tick and must fit within the arrangement before it is
    // rounded.
    require(std::isfinite(ticks) && ticks >= 1.0 && ticks <= static_cast<double>(arrangementEndTick(song)),
            "Source BPM produces an invalid musical length.");
    setAudioClipMusicalLength(song, trackIndex, clipId, std::llround(ticks));
}

} // namespace quillvane
