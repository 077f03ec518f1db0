#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>

namespace quillvane
{

// The controls of the recording cleanup editor. Every range is checked whether or not its stage
// is enabled; a stage runs only when its flag is set and, for hum and noise, its reduction is
// above 0 dB.
struct AudioCleanupOptions
{
    bool humEnabled = false;
    std::int32_t mainsHz = 60;
    std::int32_t harmonics = 4; // 1 = the mains frequency only
    double notchWidthHz = 2.0;
    double humReductionDb = 36.0;
    bool clicksEnabled = false;
    double clickThreshold = 6.0; // jump relative to the local RMS of first differences
    double maxClickWidthMs = 0.5;
    bool noiseEnabled = false;
    double noiseReductionDb = 12.0;
    double noiseSensitivity = 1.5; // multiplier of the profile's noise power
};

// The span of audio a cleanup, a noise measurement or a preview works on.
struct AudioCleanupSource
{
    std::shared_ptr<const AudioAsset> audio;
    std::uint64_t startFrame = 0;
    std::uint64_t frameCount = 0;
};

// std::invalid_argument with the first failing range, in the editor's control order.
void validateCleanupOptions(const AudioCleanupOptions& options);

// std::invalid_argument unless the span names mono or stereo audio at 8–192 kHz, is nonempty,
// lies inside its asset and is at most 7,210 seconds long.
void validateCleanupSource(const AudioCleanupSource& source);

} // namespace quillvane
