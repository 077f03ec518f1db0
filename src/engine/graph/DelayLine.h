#pragma once

#include <algorithm>
#include <cstddef>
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

// Pushes a pair through a delay line of the pool: a full line gives back the oldest pair, a
// filling one zeros; a line of length 0 passes the pair unchanged.
inline void pushDelay(DelayLine& line, float* pool, float& left, float& right) noexcept
{
    if (line.length <= 0 || pool == nullptr)
        return;
    float* ringLeft = pool + line.offset;
    float* ringRight = ringLeft + line.length;
    const auto at = static_cast<std::size_t>(line.writePosition);
    const float outLeft = line.filled == line.length ? ringLeft[at] : 0.0f;
    const float outRight = line.filled == line.length ? ringRight[at] : 0.0f;
    ringLeft[at] = left;
    ringRight[at] = right;
    line.filled = std::min(line.filled + 1, line.length);
    line.writePosition = line.writePosition + 1 == line.length ? 0 : line.writePosition + 1;
    left = outLeft;
    right = outRight;
}

} // namespace quillvane
