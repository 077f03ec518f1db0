#pragma once

#include "audio/cleanup/AudioCleanupOptions.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quillvane
{

// The span low-passed and decimated by D for pitch analysis. Source frames are read in blocks of
// 65,536 and decimated samples made in blocks of 2,048, each kind kept in two slots, so that the
// overlapping windows of neighbouring frames reuse them. Samples before the span, or whose
// source frame lies at or past its end, are 0. The constructor allocates everything.
class PitchDecimator
{
public:
    PitchDecimator(const AudioCleanupSource& source, std::uint64_t factor);

    // std::invalid_argument "Pitch source contains nonfinite audio." when the source block it
    // needs holds a NaN or an infinity; the media store's read errors propagate.
    [[nodiscard]] double sample(std::int64_t index, unsigned channel);

private:
    static constexpr std::int64_t sourceBlock = 65'536;
    static constexpr std::int64_t decimatedBlock = 2'048;

    [[nodiscard]] double sourceSample(std::int64_t frame, unsigned channel);
    void decimate(std::int64_t block, std::size_t slot);

    AudioCleanupSource source;
    std::int64_t factor;
    std::int64_t halfTaps;
    unsigned channels;
    std::vector<double> taps; // 2 halfTaps + 1, centred
    std::array<std::vector<float>, 2> sourceSlots;
    std::array<std::int64_t, 2> sourceHeld { -1, -1 };
    std::array<std::vector<double>, 2> decimatedSlots; // per slot: channel-major blocks
    std::array<std::int64_t, 2> decimatedHeld { -1, -1 };
};

} // namespace quillvane
