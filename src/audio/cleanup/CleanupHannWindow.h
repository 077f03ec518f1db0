#pragma once

#include <array>
#include <cstddef>

namespace quillvane
{

constexpr std::size_t cleanupFftSize = 2'048;
constexpr std::size_t cleanupBins = cleanupFftSize / 2 + 1;

// The periodic Hann window of every cleanup FFT: w[n] = 0.5 - 0.5 cos(2 pi n / 2048), so w[0]
// is 0 and four frames at a hop of 512 sum their squared windows to exactly 1.5.
void cleanupHannWindow(std::array<float, cleanupFftSize>& out);

} // namespace quillvane
