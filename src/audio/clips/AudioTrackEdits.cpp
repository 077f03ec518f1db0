/*
 * Adds audio tracks and audio clips to a song. Each edit builds on a copy, runs validateAudioClips
 * over the whole copy, and only then moves it back, so a throw at any step leaves the caller's
 * song as it was.
 */
#include "audio/clips/AudioTrackEdits.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioEditFrame.h"
#include "document/model/Song.h"

#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::size_t maxTracks = 128;

} // namespace

int addAudioTrack(Song& song, const std::string& name)
{
    // The limit is tested on the original before copying, so a full project fails without paying
    // for a copy.
    if (song.tracks.size() >= maxTracks)
        throw std::invalid_argument("The project has reached the 128-track limit.");

    Song copy = song;
    Track track;
    track.id = makeUniqueAudioId("audio-track-");
    track.name = name.empty() ? std::string("Audio") : name;
    track.trackKind = 1;
    track.gain = 1.0f;
    track.pan = 0.0f;
    validateAudioText(name);

    copy.tracks.push_back(std::move(track));
    validateAudioClips(copy);
    song = std::move(copy);
    // The new track was pushed last, so its index is the new size minus one.
    return static_cast<int>(song.tracks.size()) - 1;
}

std::string addAudioClip(Song& song, int trackIndex, std::shared_ptr<const AudioAsset> source,
                         std::int64_t startTick, std::uint64_t sourceStartFrame, std::uint64_t frameCount)
{
    if (source == nullptr)
        throw std::invalid_argument("Choose an audio source first.");
    validateAudioAsset(*source);
    const auto sourceFrames = source->frameCount();
    if (sourceStartFrame >= sourceFrames)
        throw std::invalid_argument("Audio trim starts outside the source.");

    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    AudioClip clip;
    clip.id = makeUniqueAudioId("clip-");
    clip.name = source->name;
    clip.start = startTick;
    clip.sourceStartFrame = sourceStartFrame;
    // Zero means play to the end of the source: a 1,000-frame source trimmed at 250 gets 750
    // frames. The earlier check keeps sourceStartFrame below sourceFrames, so the subtraction
    // cannot wrap.
    clip.frameCount = frameCount == 0 ? sourceFrames - sourceStartFrame : frameCount;
    clip.gain = 1.0f;
    clip.asset = std::move(source);
    checkAudioClipLocks(copy, track, clip);

    // The id is copied out before the clip is moved into the track.
    auto id = clip.id;
    track.audioClips.push_back(std::move(clip));
    validateAudioClips(copy);
    song = std::move(copy);
    return id;
}

} // namespace quillvane
