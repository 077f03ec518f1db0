/*
 * Serves single samples of an analysed span from two cached blocks of 65,536 frames. On a miss,
 * sample reads one block into the slot chosen by bit 16 of the block's first frame, so
 * neighbouring blocks use different slots. A position that lingers in one block stays cached while
 * another advances into the next.
 */
#include "audio/pitch/PitchSourceReader.h"

#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{

PitchSourceReader::PitchSourceReader(const AudioCleanupSource& sourceToRead)
    : source(sourceToRead)
    , channels(sourceToRead.audio->channels)
{
    for (auto& slot : slots)
        slot.resize(static_cast<std::size_t>(blockSize) * channels);
}

float PitchSourceReader::sample(std::int64_t frame, unsigned channel)
{
    if (frame < 0 || static_cast<std::uint64_t>(frame) >= source.frameCount)
        return 0.0f;
    // Frame 70,000 lies in block 65,536, which uses slot 1; frame 10 lies in block 0, slot 0.
    const auto block = frame / blockSize * blockSize;
    const auto slot = static_cast<std::size_t>((block >> 16) & 1);
    if (held[slot] != block)
    {
        // The slot is marked empty before reading, so a read that throws, or nonfinite data, does
        // not leave it claiming a partly filled block.
        held[slot] = -1;
        // The last block of the span may be short.
        const auto count =
            std::min<std::uint64_t>(blockSize, source.frameCount - static_cast<std::uint64_t>(block));
        auto& buffer = slots[slot];
        readAudioAssetFrames(*source.audio, source.startFrame + static_cast<std::uint64_t>(block), count,
                             buffer.data());
        for (std::size_t i = 0; i < count * channels; ++i)
            if (!std::isfinite(buffer[i]))
                throw std::invalid_argument("Pitch source contains nonfinite audio.");
        held[slot] = block;
    }
    return slots[slot][static_cast<std::size_t>(frame - block) * channels + channel];
}

} // namespace quillvane
