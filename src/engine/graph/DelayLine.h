#pragma once

#include <cstdint>

namespace quillvane
{

// A stereo delay of `length` samples: a stretch of 2 x length samples of the engine's delay pool
// starting at `offset` (left half first), with its write position and how many samples it holds.
// It outputs zeros until it is full.
struct DelayLine
{
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t filled = 0;
    std::int64_t writePosition = 0;
};

} // namespace quillvane
