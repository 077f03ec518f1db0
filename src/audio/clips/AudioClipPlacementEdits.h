#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// Edits that place audio clips on their track: copy, move, delete and repeat. Each works on a
// copy of the caller's Song and commits it by one move assignment at the very end; a refusal
// (std::invalid_argument with the user's text) leaves the Song exactly as it was. New clips get
// fresh "clip-" ids and leave any linked timing group; they carry the processing history and the
// tempo-follow block of the clip they come from.

// Appends a copy of the clip starting at `startTick` and returns its id.
std::string copyAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t startTick);

// Moves the clip to `startTick`; its own start tick commits nothing. An anchored clip takes the
// time of the new tick.
void moveAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t startTick);

void deleteAudioClip(Song& song, int trackIndex, const std::string& clipId);

// Appends `count` (1 to 256) copies that follow the clip back to back: in seconds (snapped to
// the nearest tick) for a plain clip, in ticks for a tempo-following one. Returns their ids in
// order; nothing is added unless every copy fits.
std::vector<std::string> repeatAudioClip(Song& song, int trackIndex, const std::string& clipId, int count);

} // namespace quillvane
