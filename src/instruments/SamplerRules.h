#pragma once

#include "document/model/SamplerState.h"

#include <cstdint>

namespace quillvane
{

struct Song;

// The rules every sampler of a song obeys. Each throws std::invalid_argument with the user's
// text at the first broken rule and changes nothing; nothing is repaired silently.

// Tuning, gain, pan, envelope and choke ranges, then the source and the played window: the
// window and its loop lie inside the source, and a window holds at most 64 MiB of float PCM
// so that it can be played from memory.
void validateSamplerZone(const SamplerZone& zone);

// Type, polyphony, glide, at most 16 pads with distinct notes, and every zone (a Drum Rack's
// main zone too, which it keeps but does not play).
void validateSampler(const SamplerState& sampler);

// Every sampler of the song sits on a MIDI instrument track, passes validateSampler, and sends
// its separate outputs only to an existing bus or return (or a split kit's engine-only pad
// channel), never to its own track.
void validateSongSamplers(const Song& song);

// The zone's end frame: `end`, or the source's frame count when `end` is 0 (0 without a source).
[[nodiscard]] std::uint64_t zoneEndFrame(const SamplerZone& zone) noexcept;

} // namespace quillvane
