#pragma once

#include "audio/cleanup/AudioCleanupOptions.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

// Reads single samples of a cleanup span through a cache of one 65,536-frame block, so the
// per-sample path is an index. Every block is checked for NaN and infinity once, when loaded.
// Frames outside the span read as 0.
class CleanupSourceReader
{
public:
    explicit CleanupSourceReader(const AudioCleanupSource& sourceToRead);

    // std::invalid_argument "Cleanup source contains nonfinite PCM." when the block holding the
    // frame has a NaN or infinity; the media store's read errors propagate.
    [[nodiscard]] float sample(std::int64_t frame, unsigned channel)
    {
        if (frame < 0 || static_cast<std::uint64_t>(frame) >= source.frameCount)
            return 0.0f;
        if (frame < blockStart || frame >= blockStart + blockFrames)
            load(frame);
        return buffer[static_cast<std::size_t>(frame - blockStart) * channels + channel];
    }

    static constexpr std::int64_t blockSize = 65'536;

private:
    void load(std::int64_t frame);

    AudioCleanupSource source;
    unsigned channels;
    std::vector<float> buffer;
    std::int64_t blockStart = -1;
    std::int64_t blockFrames = 0;
};

// std::invalid_argument "Cleanup source contains nonfinite PCM." when any of the samples is a
// NaN or an infinity.
void requireFiniteCleanupPcm(const float* samples, std::size_t count);

} // namespace quillvane
