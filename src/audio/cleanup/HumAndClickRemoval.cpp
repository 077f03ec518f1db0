/*
 * Runs the first cleanup stage block by block. Each block is read with context, checked for
 * non-finite samples, and copied into a work buffer that click repair overwrites. The block then
 * passes through the hum notch chain and is appended to the writer. The notch filters keep their
 * state across blocks because only the block's own frames, never its context, are filtered.
 */
#include "audio/cleanup/HumAndClickRemoval.h"

#include "audio/cleanup/CleanupSourceReader.h"
#include "audio/cleanup/ClickRepair.h"
#include "audio/cleanup/HumNotchFilter.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::uint64_t blockSize = 65'536;

std::vector<HumNotchFilter> humFilters(const AudioCleanupOptions& options, unsigned sampleRate)
{
    std::vector<HumNotchFilter> filters;
    // No notches are built when hum is off, the reduction is not positive (NaN included) or no
    // harmonic is asked for.
    if (!options.humEnabled || !(options.humReductionDb > 0.0) || options.harmonics < 1)
        return filters;
    for (std::int32_t i = 1; i <= options.harmonics; ++i)
    {
        const double f = static_cast<double>(options.mainsHz) * i;
        // Stops at the first harmonic at or above 0.48 of the rate: 60 Hz at 1,000 Hz keeps
        // 60..420 and stops at 480.
        if (f >= 0.48 * sampleRate)
            break;
        filters.emplace_back(f, options.notchWidthHz, options.humReductionDb, sampleRate);
    }
    return filters;
}

} // namespace

AudioCleanupSource removeHumAndClicks(const AudioCleanupSource& input, const AudioCleanupOptions& options,
                                      AudioCleanupResult& counters, CleanupProgress& progress,
                                      double progressScale)
{
    const auto& asset = *input.audio;
    const unsigned channels = asset.channels;
    // Example: 48,000 Hz and 2 ms give 96 frames; never below 1.
    const auto maxClickFrames = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(asset.sampleRate * options.maxClickWidthMs / 1000.0)));
    // Zero when clicks are off, so the window is just the block.
    const std::uint64_t context = options.clicksEnabled ? maxClickFrames + 66 : 0;
    const auto reservation = reserveMemoryRender(8ull * channels * (1 + 4 * (context + 32'768)));

    auto filters = humFilters(options, asset.sampleRate);
    const auto capacityFrames = static_cast<std::size_t>(blockSize + 2 * context);
    std::vector<float> read(capacityFrames * channels);
    std::vector<float> work(capacityFrames * channels);
    std::vector<double> table;
    // Reserved once so that repairClicks's resize never reallocates per block.
    if (options.clicksEnabled)
        table.reserve((capacityFrames + 1) * channels);

    // Optional so that the unfinished writer can be destroyed before the input is returned.
    std::optional<AudioMediaWriter> writer;
    writer.emplace(asset.name + " \u2014 cleanup", asset.sampleRate, channels, input.frameCount);

    const auto frames = input.frameCount;
    for (std::uint64_t block = 0; block < frames; block += blockSize)
    {
        progress.poll();
        const auto count = std::min(blockSize, frames - block);
        // The window is clipped at both ends of the span. Example: block 65,536 with context 162
        // starts at 65,374.
        const auto windowStart = block > context ? block - context : 0;
        const auto windowEnd = std::min(block + count + context, frames);
        const auto windowFrames = static_cast<std::size_t>(windowEnd - windowStart);
        readAudioAssetFrames(asset, input.startFrame + windowStart, windowFrames, read.data());
        requireFiniteCleanupPcm(read.data(), windowFrames * channels);
        // Unrepaired frames pass through from the copy, while `read` stays untouched for
        // detection.
        std::copy_n(read.begin(), windowFrames * channels, work.begin());

        if (options.clicksEnabled)
            repairClicks(read.data(), work.data(), windowFrames, channels, windowStart, block, count,
                         maxClickFrames, options.clickThreshold, counters, table);

        // Only the block's own frames are filtered and written, so each filter state advances once
        // per frame.
        float* blockSamples = work.data() + static_cast<std::size_t>(block - windowStart) * channels;
        if (!filters.empty())
            for (std::uint64_t t = 0; t < count; ++t)
                for (unsigned c = 0; c < channels; ++c)
                {
                    float& sample = blockSamples[static_cast<std::size_t>(t) * channels + c];
                    for (auto& filter : filters)
                        sample = filter.process(sample, c);
                }

        writer->append(blockSamples, count);
        // This stage reports its share of the run, scaled by progressScale.
        progress.report(static_cast<double>(block + count) * progressScale / static_cast<double>(frames));
    }
    progress.poll();

    // With no notch and no repair the output would equal the input, so the media is discarded.
    if (filters.empty() && counters.clicksRepaired == 0)
    {
        writer.reset();
        return input;
    }
    return { writer->finish(), 0, frames };
}

} // namespace quillvane
