#pragma once

#include "document/model/AudioClip.h"

#include <string>

namespace quillvane
{

struct Song;
struct Track;

// The common ground of every audio clip edit. An edit takes the caller's Song by reference,
// copies it, finds its track and clip on the copy with the helpers below, checks the locks,
// changes the copy, runs validateAudioClips on it and only then move-assigns the copy back, so
// a refusal at any step leaves the caller's Song exactly as it was.

// The track at `trackIndex`, which must exist and be an audio track.
[[nodiscard]] Track& findAudioTrack(Song& song, int trackIndex);

// The first clip of the track with exactly this id.
[[nodiscard]] AudioClip& findAudioClip(Track& track, const std::string& clipId);

// Refuses an edit of a locked track or clip, or of a clip whose time span overlaps a locked
// section (spans that only touch do not overlap).
void checkAudioClipLocks(const Song& song, const Track& track, const AudioClip& clip);

// Throws std::invalid_argument with `text` unless `condition` holds.
void require(bool condition, const std::string& text);

// `prefix` followed by 32 lower-case hexadecimal digits from the kernel's random generator.
// Nothing checks the id against existing ones: a collision is refused by the song rules.
[[nodiscard]] std::string makeUniqueAudioId(const char* prefix);

} // namespace quillvane
