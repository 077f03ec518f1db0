/*
 * Turns a device buffer size and sample rate into the preset-capture wait limit in milliseconds.
 */
#include "engine/capture/PresetCaptureWait.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

std::int32_t presetCaptureWaitMilliseconds(std::int32_t bufferSize, double sampleRate) noexcept
{
    // Two buffers' time plus 100 ms: 512 frames at 48000 Hz give 22 + 100 = 122, clamped to
    // 100–2500.
    const double limit = std::ceil(static_cast<double>(bufferSize) * 2000.0 / sampleRate) + 100.0;
    return static_cast<std::int32_t>(std::clamp(limit, 100.0, 2500.0));
}

} // namespace quillvane
