/*
 * Converts a time in seconds to a frame index within a clip, snapping near-whole values before
 * rounding.
 */
#include "recording/capture/PunchFrames.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

std::uint64_t framesAtSeconds(double seconds, std::uint32_t sampleRate, std::uint64_t limit,
                              bool roundUp) noexcept
{
    double frames = static_cast<double>(sampleRate) * seconds;
    if (std::isnan(frames))
        frames = 0.0;
    frames = std::clamp(frames, 0.0, static_cast<double>(limit));
    const double nearest = std::round(frames);
    // Example: 48000 × 0.5 computed as 23999.99999999 snaps to 24000, so floor gives 24000 rather
    // than 23999.
    if (std::abs(frames - nearest) <= 1e-7)
        frames = nearest;
    const double rounded = roundUp ? std::ceil(frames) : std::floor(frames);
    return std::min(static_cast<std::uint64_t>(rounded), limit);
}

} // namespace quillvane
