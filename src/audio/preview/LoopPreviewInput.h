#pragma once

#include <cmath>
#include <cstdint>

namespace quillvane
{

// One sample of a loop repeated endlessly and resampled by linear interpolation. `position` is
// measured in output-rate frames from the loop's first frame and may lie anywhere (negative
// before the first pass); the frame after the last interpolates towards the first. A mono loop
// answers every channel. Audio thread: no allocation, no locks, never throws; a position that
// is not finite reads frame 0.
[[nodiscard]] inline float loopPreviewSample(const float* samples, std::uint32_t channels,
                                             std::uint64_t frames, double sourceRate, double outputRate,
                                             int channel, double position) noexcept
{
    const auto frameCount = static_cast<double>(frames);
    double pos = std::fmod(position * sourceRate / outputRate, frameCount);
    if (pos < 0.0)
        pos += frameCount;
    if (!(pos >= 0.0 && pos <= frameCount))
        pos = 0.0;
    const auto whole = static_cast<std::uint64_t>(pos);
    // A slightly negative position can round up to exactly the frame count: that is frame 0
    // with no fraction, not an extrapolation a whole loop past the first frame.
    const auto fraction = static_cast<float>(pos - static_cast<double>(whole));
    const std::uint64_t i0 = whole % frames;
    const std::uint64_t i1 = (i0 + 1) % frames;
    const std::uint64_t c = channels == 1 ? 0 : static_cast<std::uint64_t>(channel);
    const float a = samples[i0 * channels + c];
    const float b = samples[i1 * channels + c];
    return a + (b - a) * fraction;
}

} // namespace quillvane
