#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>
#include <string>

namespace quillvane
{

struct Song;

// Edits that change which part of its source a clip plays: split, trim an edge and slip. A plain
// clip changes its source window in frames; a tempo-following clip changes its musical range
// (offset and length in ticks) and is rendered again later. Each works on a copy of the caller's
// Song, refuses an invalid Song first and commits by one move assignment at the very end; a
// refusal (std::invalid_argument) leaves the Song exactly as it was.

// Splits the clip at `tick` and returns the id of the new right-hand clip, inserted right after
// it. A reversed clip keeps playing the later part of its window on the left.
std::string splitAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick);

// Moves the start edge (or the end edge) to `tick`; the current edge commits nothing.
void trimAudioClipEdge(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick,
                       bool startEdge);

// Moves the source window under the clip by `offset` frames (of the original for a
// tempo-following clip); commits only when something changed.
void slipAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t offset);

// The slip of one clip, in place.
void slipAudioClipSource(AudioClip& clip, std::int64_t offset);

// Source frames from the clip's start to `tick`, rounded half away from zero. With
// `keepInsideArrangement` the result is raised so that the part after the edge still ends inside
// the arrangement. Signed: an edge before the clip's start gives a negative offset.
[[nodiscard]] std::int64_t audioClipEdgeFrameOffset(const Song& song, const AudioClip& clip,
                                                    std::int64_t tick, bool keepInsideArrangement);

} // namespace quillvane
