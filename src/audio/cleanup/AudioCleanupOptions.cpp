/*
 * Range checks for the cleanup controls and for the span a cleanup works on; each throws
 * std::invalid_argument with the message of the first condition that fails.
 */
#include "audio/cleanup/AudioCleanupOptions.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

bool within(double value, double low, double high)
{
    // Both ends are inclusive: a notch width of 0.25 passes and 0.2499 fails; non-finite values
    // always fail.
    return std::isfinite(value) && value >= low && value <= high;
}

void require(bool condition, const char* text)
{
    if (!condition)
        throw std::invalid_argument(text);
}

} // namespace

void validateCleanupOptions(const AudioCleanupOptions& options)
{
    require(options.mainsHz == 50 || options.mainsHz == 60, "Choose 50 Hz or 60 Hz mains hum.");
    require(options.harmonics >= 1 && options.harmonics <= 16, "Choose 1\u201316 hum harmonics.");
    require(within(options.notchWidthHz, 0.25, 10.0), "Hum notch width must be 0.25\u201310 Hz.");
    require(within(options.humReductionDb, 0.0, 60.0), "Hum reduction must be 0\u201360 dB.");
    require(within(options.clickThreshold, 3.0, 20.0), "Click threshold must be 3\u201320.");
    require(within(options.maxClickWidthMs, 0.02, 2.0),
            "Maximum click width must be 0.02\u20132 milliseconds.");
    require(within(options.noiseReductionDb, 0.0, 30.0), "Noise reduction must be 0\u201330 dB.");
    require(within(options.noiseSensitivity, 0.5, 3.0), "Noise sensitivity must be 0.5\u20133.");
}

void validateCleanupSource(const AudioCleanupSource& source)
{
    require(source.audio != nullptr, "Choose an existing audio source for cleanup.");
    const auto& asset = *source.audio;
    require(asset.channels == 1 || asset.channels == 2, "Cleanup requires mono or stereo audio.");
    require(asset.sampleRate >= 8'000 && asset.sampleRate <= 192'000,
            "Cleanup supports sample rates from 8,000 to 192,000 Hz.");
    const auto assetFrames = asset.frameCount();
    // startFrame < assetFrames is checked first, so the subtraction cannot wrap, and the length
    // test needs no sum that could overflow: startFrame 100 in a 1,000-frame asset allows
    // frameCount up to 900.
    require(source.frameCount != 0 && source.startFrame < assetFrames &&
                assetFrames - source.startFrame >= source.frameCount,
            "Choose a nonempty cleanup range inside its source.");
    // The limit grows with the sample rate and is computed in 64 bits: at 48,000 Hz it is
    // 346,080,000 frames.
    require(source.frameCount <= static_cast<std::uint64_t>(asset.sampleRate) * 7'210,
            "Cleanup audio exceeds the supported source duration.");
}

} // namespace quillvane
