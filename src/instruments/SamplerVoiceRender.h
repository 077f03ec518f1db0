#pragma once

#include "instruments/SamplerEngineState.h"

namespace quillvane
{

// Plays one sounding voice for `frames` output samples, adding its samples times the gains and
// its envelope into `left` and `right`. The voice becomes idle when it leaves its window or
// finishes its release. Audio thread: no locks, no allocation, no I/O.
void renderSamplerVoice(SamplerVoice& voice, double outputRate, float* left, float* right, float leftGain,
                        float rightGain, int frames) noexcept;

// The envelope level of a voice that is not releasing, `age` samples after its start.
[[nodiscard]] float samplerEnvelopeLevel(const SamplerZone& zone, std::uint64_t age,
                                         double outputRate) noexcept;

} // namespace quillvane
