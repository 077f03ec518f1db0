#pragma once

#include <cstdint>

namespace quillvane
{

// How long a live preset capture waits for the audio thread to render a block after its
// request: twice the block duration plus 100 ms, within 100 ms to 2.5 s.
[[nodiscard]] std::int32_t presetCaptureWaitMilliseconds(std::int32_t bufferSize, double sampleRate) noexcept;

} // namespace quillvane
