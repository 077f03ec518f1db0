#pragma once

#include "audio/cleanup/AudioCleanupOptions.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quillvane
{

// Reads a pitch-correction span through two cached 65,536-frame blocks (a block goes to the slot
// of bit 16 of its first frame), shared by the stretcher's input and the dry path, which stay
// one look-ahead apart. Frames outside the span read as 0. The constructor allocates.
class PitchSourceReader
{
public:
    explicit PitchSourceReader(const AudioCleanupSource& sourceToRead);

    // std::invalid_argument "Pitch source contains nonfinite audio." for a NaN or infinity in the
    // block it loads; the media store's read errors propagate.
    [[nodiscard]] float sample(std::int64_t frame, unsigned channel);

private:
    static constexpr std::int64_t blockSize = 65'536;

    AudioCleanupSource source;
    unsigned channels;
    std::array<std::vector<float>, 2> slots;
    std::array<std::int64_t, 2> held { -1, -1 };
};

// The stretcher's view of a reader: channel c, frame i reads source frame i + offset.
struct PitchStretcherInput
{
    PitchSourceReader* reader = nullptr;
    std::int64_t offset = 0;

    float sample(int channel, std::int64_t frame)
    {
        return reader->sample(frame + offset, static_cast<unsigned>(channel));
    }
};

} // namespace quillvane
