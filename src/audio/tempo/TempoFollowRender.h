#pragma once

#include "audio/clips/AudioWarpMap.h"
#include "document/model/AudioClip.h"

#include <functional>

namespace quillvane
{

struct Song;

// Brings every stale tempo-following clip of the song up to date. Each stale clip's whole
// retained window is rendered, pitch-preserving, onto the song's tempo map as new private media,
// and the clip (with every clip of its linked timing group, rendered in the same stretcher run)
// is pointed at the part of the render it plays. Work is avoided where it can be: a render that
// would equal the original plays the original, a clip whose window and plan match one rendered
// earlier in the run shares that render, and a clip still covered by its own render is cropped.
//
// Runs on the caller's thread against a private copy and commits it by one move assignment, so
// any failure or cancellation leaves the song unchanged and the media written so far is deleted.
// A song with nothing stale is left alone. `cancel` (may be empty) is asked between clips and
// once per 256 rendered frames: std::runtime_error "Tempo-follow rendering cancelled." or "Audio
// processing cancelled."; refusals are std::invalid_argument.
void refreshTempoAudioClips(Song& song, const std::function<bool()>& cancel);

// std::runtime_error "Tempo-follow rendering cancelled." when `cancel` is set and says so.
void checkTempoFollowCancel(const std::function<bool()>& cancel);

// The frame, counted from the start of `range` in the order the clip plays, that a tick of the
// widened clip (counted from its start) reads. Grows with the tick in both directions.
[[nodiscard]] double tempoFollowSourceOffset(const AudioClip& widened, AudioFrameRange range,
                                             double tick) noexcept;

} // namespace quillvane
