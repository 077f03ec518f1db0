#pragma once

#include "audio/cleanup/AudioCleanupOptions.h"
#include "audio/cleanup/AudioNoiseProfile.h"
#include "audio/cleanup/CleanupProgress.h"

namespace quillvane
{

// Removes steady broadband noise by short-time spectral gain: 2,048-sample Hann frames at a hop
// of 512, starting 1,536 frames before the span so that every output sample is the sum of four
// frames. Each bin's gain is max(1 - sensitivity x noise / power, floor), smoothed over
// neighbouring bins (1/4, 1/2, 1/4, never below the bin's own gain) and over time (90 % of the
// way per frame when rising, 60 % when falling); one gain serves every channel. Returns the
// input itself for an all-zero profile, else new media " — noise reduced" of the same length.
//
// Expects valid options with noise reduction active and a usable profile of the input's rate
// and channels. Refusals are std::invalid_argument; a cancel throws AudioCleanupCancelled; the
// unfinished media is deleted on any failure.
[[nodiscard]] AudioCleanupSource reduceSpectralNoise(const AudioCleanupSource& input,
                                                     const AudioCleanupOptions& options,
                                                     const AudioNoiseProfile& profile,
                                                     CleanupProgress& progress, double progressStart);

// One frame's gains over the 1,025 bins: raw gain max(1 - sensitivity x noise / power, floor),
// then each bin's target is the larger of its own raw gain and the 1/4, 1/2, 1/4 blend with its
// neighbours, and `gain` moves 90 % of the way to a higher target, 60 % to a lower one.
// std::invalid_argument "Audio level is too large for spectral cleanup." for a power that is
// not finite.
void updateSpectralGains(const double* framePower, const double* noisePower, double sensitivity, double floor,
                         double* rawGain, double* gain);

} // namespace quillvane
