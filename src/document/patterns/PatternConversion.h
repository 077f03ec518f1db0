#pragma once

#include <cstdint>

namespace quillvane
{

struct Song;

// Turns MIDI kept directly on tracks (notes, controller events and phrases) into patterns
// placed by clips at the same positions: one pattern and one clip per MIDI region of the track.
// `trackIndex` selects one track, -1 every track; tracks that are not MIDI instrument tracks,
// split kit owners and tracks that already have clips are left alone. Pattern ids are
// "pattern-<track id>-<region id>", clip ids the region ids, both made unique with "-2", "-3"...
//
// Converting a single track stores every note's effective variation seed in it (the seed
// hashes the texts of the track and clip a note belongs to, which the move changes), so its
// chance decisions stay as they were. Throws std::runtime_error and leaves the song unchanged
// when the track's MIDI is invalid or the result breaks the pattern limits.
void convertTrackToPatterns(Song& song, std::int32_t trackIndex);

} // namespace quillvane
