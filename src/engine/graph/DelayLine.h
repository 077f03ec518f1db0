#pragma once

#include <cstdint>

namespace quillvane
{

// A stereo delay of `length` samples: a stretch of 2 x length samples of the engine's delay pool
// starting at `offset` (left half first), with its read and write positions.
struct DelayLine
{
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t readPosition = 0;
    std::int64_t writePosition = 0;
};

} // namespace quillvane
