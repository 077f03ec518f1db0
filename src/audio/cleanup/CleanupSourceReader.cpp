/*
 * Loads the 65,536-aligned block that holds a requested frame, cut short at the span's end, and
 * checks it before marking it cached.
 */
#include "audio/cleanup/CleanupSourceReader.h"

#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{

CleanupSourceReader::CleanupSourceReader(const AudioCleanupSource& sourceToRead)
    : source(sourceToRead)
    , channels(sourceToRead.audio->channels)
    , buffer(static_cast<std::size_t>(blockSize) * sourceToRead.audio->channels)
{
}

void CleanupSourceReader::load(std::int64_t frame)
{
    // Example: frame 70,000 of a 100,000-frame span loads start 65,536 with 34,464 frames.
    const auto start = frame / blockSize * blockSize;
    const auto count =
        std::min<std::int64_t>(blockSize, static_cast<std::int64_t>(source.frameCount) - start);
    // Forget the old block first: a failed read must not leave a half-filled block cached.
    blockStart = -1;
    blockFrames = 0;
    // Span frames are offset by the span's start within the asset.
    readAudioAssetFrames(*source.audio, source.startFrame + static_cast<std::uint64_t>(start),
                         static_cast<std::uint64_t>(count), buffer.data());
    requireFiniteCleanupPcm(buffer.data(), static_cast<std::size_t>(count) * channels);
    blockStart = start;
    blockFrames = count;
}

void requireFiniteCleanupPcm(const float* samples, std::size_t count)
{
    // Every sample is checked, so one NaN anywhere refuses the whole read.
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i]))
            throw std::invalid_argument("Cleanup source contains nonfinite PCM.");
}

} // namespace quillvane
