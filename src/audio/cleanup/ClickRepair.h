#pragma once

#include "audio/cleanup/AudioCleanupResult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillvane
{

// Finds isolated clicks in a read window and interpolates over them. A click starts with a jump
// of at least `threshold` times the local RMS of first differences (up to 64 frames before the
// jump and 64 after the longest possible click, never counting the jump itself), returns within
// `maxClickFrames` with a jump of the opposite sign, and lands near where it left; the frames of
// the click are replaced in every channel by a straight line between the frames around it.
// Stereo decides each candidate on the channel with the larger jump.
//
// `window` (never changed) and `work` hold `windowFrames` interleaved frames starting at span
// frame `windowStart`. Only clicks overlapping [blockStart, blockStart + blockFrames) are
// written to `work`; those starting in it are counted. `table` is scratch space for the prefix
// sums, kept by the caller so that nothing is allocated per block when its capacity suffices.
void repairClicks(const float* window, float* work, std::size_t windowFrames, unsigned channels,
                  std::uint64_t windowStart, std::uint64_t blockStart, std::uint64_t blockFrames,
                  std::uint64_t maxClickFrames, double threshold, AudioCleanupResult& counters,
                  std::vector<double>& table);

} // namespace quillvane
