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

} // namespace quillvane
