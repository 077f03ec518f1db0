#pragma once

#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "audio/cleanup/AudioCleanupOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// The power spectrum of a passage the user marked as noise only. Powers are means over frames
// and channels of |X[k]|^2 of the plain, unscaled DFT of Hann-windowed 2,048-sample frames, the
// units in which noise reduction measures every frame it processes.
struct AudioNoiseProfile
{
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::uint64_t fftSize = 2'048;
    std::vector<double> power; // bins 0 (DC) .. 1,024 (Nyquist)
    double rmsLevel = 0.0;     // over every sample and channel of the passage
    std::uint64_t frameCount = 0;
    std::string assetId; // where it was measured; kept for the editor only
    std::uint64_t startFrame = 0;
};

// Measures a noise profile over the span (2,048 frames to 120 seconds), frames at a hop of 512
// with the last one ending at the span's end. Refusals are std::invalid_argument; a cancel
// throws AudioCleanupCancelled. Its working memory comes from the memory-render budget and is
// given back on every exit.
[[nodiscard]] AudioNoiseProfile learnAudioNoiseProfile(const AudioCleanupSource& source,
                                                       const AudioCleanupCallbacks& callbacks);

} // namespace quillvane
