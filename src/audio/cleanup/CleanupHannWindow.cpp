/*
 * Fills the window used for both analysis and synthesis. Dividing by 2,048 rather than 2,047 makes
 * it periodic, which the overlap-add relies on.
 */
#include "audio/cleanup/CleanupHannWindow.h"

#include <cmath>
#include <numbers>

namespace quillvane
{

void cleanupHannWindow(std::array<float, cleanupFftSize>& out)
{
    for (std::size_t n = 0; n < cleanupFftSize; ++n)
        out[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                                         static_cast<double>(cleanupFftSize)));
}

} // namespace quillvane
