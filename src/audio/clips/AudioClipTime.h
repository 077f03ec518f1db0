#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>

namespace quillvane
{

struct Song;

// Where an audio clip sits in time and what it plays. audioClipFadeGain and audioClipSampleAt
// are what clip playback calls per frame: audio thread safe (no locks, no allocation, no
// exceptions) for clips whose sources are resident or cached by the media store.

// Frames played at the source's own rate; 0 without a source or rate. A tempo-following clip
// is timed by its musical length instead (see audioClipEndTick).
[[nodiscard]] double audioClipDurationSeconds(const AudioClip& clip) noexcept;

// The anchored time of a clip fixed to absolute time, else the time of its start tick.
[[nodiscard]] double audioClipStartSeconds(const Song& song, const AudioClip& clip);

// The tick where the clip ends: its musical end when it follows tempo, else the tick at the
// end of its audio (rounded and clamped to the arrangement).
[[nodiscard]] std::int64_t audioClipEndTick(const Song& song, const AudioClip& clip);

// The fade gain at `seconds` from the clip start: the product of the shaped fade-in and
// fade-out factors, 0 outside the clip. The clip's own gain is not included. The fade-out
// reaches 0 on the clip's last frame.
[[nodiscard]] float audioClipFadeGain(const AudioClip& clip, double seconds) noexcept;

// The linearly interpolated sample at a fractional frame `position` inside the clip (counted
// from the clip's first played frame, backwards through the source for a reversed clip). A
// position past the end reads the last played frame; 0 for anything that cannot be read.
[[nodiscard]] float audioClipSampleAt(const AudioClip& clip, double position, unsigned channel) noexcept;

} // namespace quillvane
