#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>
#include <string>

namespace quillvane
{

struct Song;

// The two edits that belong to the tempo-follow model. Both work on a copy of the caller's Song
// and commit it by one move assignment at the end; a refusal (std::invalid_argument) leaves the
// Song as it was. Neither renders: the changed clip is stale until the next refresh.

// Makes the clip follow tempo with a musical length of `lengthTicks`, or changes the length of a
// clip that already follows: the part of the original it plays becomes the retained window,
// confirmed warp markers inside it are rescaled, fades scale with the new duration and the clip
// is no longer anchored to absolute time. The current length of a following clip commits nothing.
void setAudioClipMusicalLength(Song& song, int trackIndex, const std::string& clipId,
                               std::int64_t lengthTicks);

// The change itself, on a clip of a working copy whose length and locks were already checked:
// false (and the clip as it was) when a following clip already has this length. Fades are timed
// from the clip's current start tick in `song`.
bool applyAudioClipMusicalLength(const Song& song, AudioClip& clip, std::int64_t lengthTicks);

// Trims the clip to play `frameCount` frames from `sourceStartFrame` of its source. A following
// clip must be current: the frames are of its render and turn into a new musical range through
// the render's anchors. The current frames commit nothing, even on a stale clip.
void trimAudioClipSourceFrames(Song& song, int trackIndex, const std::string& clipId,
                               std::uint64_t sourceStartFrame, std::uint64_t frameCount);

// The clip tick at a fractional rendered frame offset, interpolated between the stored anchors
// and extrapolated past the end segments. Throws std::invalid_argument beyond 2^40 ticks.
[[nodiscard]] std::int64_t tempoAnchorTickAtFrame(const AudioClipTempoFollow& block, double frame);

} // namespace quillvane
