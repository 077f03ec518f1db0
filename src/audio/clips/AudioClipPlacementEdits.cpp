/*
 * Copy, move, delete and repeat edits for audio clips on one track. Each edit builds a copy of the
 * Song and finds the track and clip. It checks locks, makes the change, validates the whole copy
 * and move-assigns it into the caller's Song only at the end.
 */
#include "audio/clips/AudioClipPlacementEdits.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "document/model/Song.h"

#include <algorithm>
#include <utility>

namespace quillvane
{
namespace
{

constexpr int maxRepeatCopies = 256;

} // namespace

std::string copyAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t startTick)
{
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    // A value copy, so the clip in the track is left unchanged.
    auto duplicate = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, duplicate);

    duplicate.id = makeUniqueAudioId("clip-");
    duplicate.timingGroupId.clear();
    duplicate.start = startTick;
    // An anchored copy takes the seconds of its new tick, so it plays where it was placed.
    if (duplicate.audioTiming.has_value())
        duplicate.audioTiming = secondsAtTick(copy, startTick);
    // Locks are checked at both the source position and the new one.
    checkAudioClipLocks(copy, track, duplicate);

    auto id = duplicate.id;
    track.audioClips.push_back(std::move(duplicate));
    validateAudioClips(copy);
    song = std::move(copy);
    return id;
}

void moveAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t startTick)
{
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    // Moving to the same tick returns before any lock check and commits nothing.
    if (startTick == clip.start)
        return;
    checkAudioClipLocks(copy, track, clip);
    clip.start = startTick;
    if (clip.audioTiming.has_value())
        clip.audioTiming = secondsAtTick(copy, startTick);
    checkAudioClipLocks(copy, track, clip);
    validateAudioClips(copy);
    song = std::move(copy);
}

void deleteAudioClip(Song& song, int trackIndex, const std::string& clipId)
{
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    checkAudioClipLocks(copy, track, findAudioClip(track, clipId));
    erase_if(track.audioClips, [&](const AudioClip& clip) { return clip.id == clipId; });
    validateAudioClips(copy);
    song = std::move(copy);
}

std::vector<std::string> repeatAudioClip(Song& song, int trackIndex, const std::string& clipId, int count)
{
    validateAudioClips(song);
    require(count >= 1 && count <= maxRepeatCopies, "Repeat between1 and256 additional copies.");
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    // Held by value because the push_back below can reallocate track.audioClips, which would leave
    // a reference dangling.
    const auto original = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, original);

    const double base = audioClipStartSeconds(copy, original);
    const double duration = audioClipDurationSeconds(original);
    const auto endTick = arrangementEndTick(copy);
    const double endSeconds = secondsAtTick(copy, endTick);
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (int h = 1; h <= count; ++h)
    {
        const double seconds = base + h * duration;
        // A tempo-following copy h ends at start + (h+1)·lengthTicks, and that end must not pass
        // the arrangement end. For example, with start 0, lengthTicks 960 and end 3,840, the copy
        // h = 3 ends at 3,840 and fits. A plain copy only needs its start before the end seconds;
        // its full length is checked by the final validation.
        const bool fits = original.tempoFollow.has_value()
                              ? original.start + (h + 1) * original.tempoFollow->lengthTicks <= endTick
                              : seconds < endSeconds;
        require(fits, "Repeated clips exceed the arrangement. Extend the song first.");

        auto repeated = original;
        repeated.id = makeUniqueAudioId("clip-");
        // Tempo-following copies step in exact ticks; plain copies step in seconds and are
        // converted to a tick.
        repeated.start = original.tempoFollow.has_value()
                             ? original.start + h * original.tempoFollow->lengthTicks
                             : copy.tickAtSeconds(seconds);
        if (repeated.audioTiming.has_value())
            repeated.audioTiming = seconds;
        repeated.timingGroupId.clear();
        checkAudioClipLocks(copy, track, repeated);
        ids.push_back(repeated.id);
        track.audioClips.push_back(std::move(repeated));
    }
    validateAudioClips(copy);
    song = std::move(copy);
    return ids;
}

} // namespace quillvane
