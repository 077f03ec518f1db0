#pragma once

#include <cstdint>

namespace quillvane
{

// The frame position of a time measured from a clip's start: rate x seconds, clamped to
// [0, limit], rounded up or down. A position within 1e-7 of a whole frame counts as that frame,
// so that a punch landing on a frame boundary in exact arithmetic neither gains nor loses a frame
// to floating-point error.
[[nodiscard]] std::uint64_t framesAtSeconds(double seconds, std::uint32_t sampleRate, std::uint64_t limit,
                                            bool roundUp) noexcept;

} // namespace quillvane
