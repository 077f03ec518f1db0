/*
 * Low-pass filters and decimates the span for pitch analysis. The constructor builds a
 * windowed-sinc filter of 16·D + 1 taps, normalised to unity gain. sample maps a decimated index
 * to its 2,048-sample block and fills it through decimate, which reads source frames through
 * sourceSample's cache of 65,536-frame blocks. Both caches put blocks in slots by parity, so the
 * two blocks on either side of a boundary are held together.
 */
#include "audio/pitch/PitchDecimator.h"

#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quillvane
{

PitchDecimator::PitchDecimator(const AudioCleanupSource& sourceToRead, std::uint64_t decimation)
    : source(sourceToRead)
    , factor(static_cast<std::int64_t>(decimation))
    , halfTaps(decimation == 1 ? 0 : 8 * static_cast<std::int64_t>(decimation))
    , channels(sourceToRead.audio->channels)
{
    taps.resize(static_cast<std::size_t>(2 * halfTaps + 1));
    // Cutoff in cycles per source sample, just under the decimated Nyquist of 0.5 / D; e.g. D = 4
    // gives 0.1125 over 65 taps.
    const double cutoff = 0.45 / static_cast<double>(factor);
    double sum = 0.0;
    for (std::int64_t i = -halfTaps; i <= halfTaps; ++i)
    {
        const double x = static_cast<double>(i);
        double g =
            i == 0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
        // A raised-cosine window over halfTaps + 1, so the outermost taps are small but not zero.
        g *= 0.5 + 0.5 * std::cos(std::numbers::pi * x / static_cast<double>(halfTaps + 1));
        taps[static_cast<std::size_t>(i + halfTaps)] = g;
        sum += g;
    }
    // Dividing by the sum gives unity gain at DC.
    for (auto& g : taps)
        g /= sum;
    for (auto& slot : sourceSlots)
        slot.resize(static_cast<std::size_t>(sourceBlock) * channels);
    for (auto& slot : decimatedSlots)
        slot.resize(static_cast<std::size_t>(decimatedBlock) * channels);
}

double PitchDecimator::sourceSample(std::int64_t frame, unsigned channel)
{
    if (frame < 0 || static_cast<std::uint64_t>(frame) >= source.frameCount)
        return 0.0;
    const auto block = frame / sourceBlock;
    const auto slot = static_cast<std::size_t>(block & 1);
    if (sourceHeld[slot] != block)
    {
        // The slot is marked empty before reading, so a read error or a nonfinite sample leaves no
        // slot claiming a half-filled block.
        sourceHeld[slot] = -1;
        const auto first = block * sourceBlock;
        // The last block of the span may be short; only the frames up to its end are read and
        // checked.
        const auto count =
            std::min<std::uint64_t>(sourceBlock, source.frameCount - static_cast<std::uint64_t>(first));
        auto& buffer = sourceSlots[slot];
        readAudioAssetFrames(*source.audio, source.startFrame + static_cast<std::uint64_t>(first), count,
                             buffer.data());
        for (std::size_t i = 0; i < count * channels; ++i)
            if (!std::isfinite(buffer[i]))
                throw std::invalid_argument("Pitch source contains nonfinite audio.");
        sourceHeld[slot] = block;
    }
    return sourceSlots[slot][static_cast<std::size_t>(frame - block * sourceBlock) * channels + channel];
}

void PitchDecimator::decimate(std::int64_t block, std::size_t slot)
{
    decimatedHeld[slot] = -1;
    auto& out = decimatedSlots[slot];
    for (std::int64_t j = 0; j < decimatedBlock; ++j)
    {
        const auto k = block * decimatedBlock + j;
        const auto centre = k * factor;
        // Decimated sample k sits on source frame k·D; a centre at or past the span's end yields
        // 0, while taps that reach outside read 0 from sourceSample.
        const bool outside = static_cast<std::uint64_t>(centre) >= source.frameCount;
        for (unsigned c = 0; c < channels; ++c)
        {
            double sum = 0.0;
            if (!outside)
                for (std::int64_t i = -halfTaps; i <= halfTaps; ++i)
                    sum += taps[static_cast<std::size_t>(i + halfTaps)] * sourceSample(centre + i, c);
            out[static_cast<std::size_t>(c) * decimatedBlock + static_cast<std::size_t>(j)] = sum;
        }
    }
    decimatedHeld[slot] = block;
}

double PitchDecimator::sample(std::int64_t index, unsigned channel)
{
    // index·factor is the source frame this sample is centred on.
    if (index < 0 || static_cast<std::uint64_t>(index * factor) >= source.frameCount)
        return 0.0;
    const auto block = index / decimatedBlock;
    const auto slot = static_cast<std::size_t>(block & 1);
    if (decimatedHeld[slot] != block)
        decimate(block, slot);
    return decimatedSlots[slot][static_cast<std::size_t>(channel) * decimatedBlock +
                                static_cast<std::size_t>(index - block * decimatedBlock)];
}

} // namespace quillvane
