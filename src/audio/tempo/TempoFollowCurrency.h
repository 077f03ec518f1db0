#pragma once

#include "document/model/AudioClip.h"

namespace quillvane
{

struct Song;

// Whether a clip's render still matches its musical range, warp map and the song's tempo.
// True for a clip that does not follow tempo; passes on the plan's refusals.
[[nodiscard]] bool isTempoFollowRenderCurrent(const Song& song, const AudioClip& clip);

// Whether any tempo-following clip of the song must be rendered again before playback. Each
// test recomputes a plan, so the work is bounded: more than 2,000,000 following clips x (tempo
// points + 1) is refused with std::invalid_argument.
[[nodiscard]] bool tempoAudioClipsNeedRefresh(const Song& song);

} // namespace quillvane
