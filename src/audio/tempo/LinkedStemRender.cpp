/*
 * Renders several clips through one shared time stretcher so they stay aligned, and writes each
 * result as new media. renderLinkedStemTiming treats all stems' channels as one multichannel
 * input, drives the stretcher in output blocks of 256 frames against a caller-given map from
 * output to source position, splits the interleaved output per stem and finishes one writer per
 * stem. writeReversedAudio reads an asset backwards in blocks and writes it forwards; it serves
 * stems marked reversed and is also called directly. Cancellation throws runtime_error.
 */
#include "audio/tempo/LinkedStemRender.h"

#include "audio/dsp/ClipSourceReader.h"
#include "audio/dsp/StretcherAdapters.h"
#include "audio/dsp/TimeStretcher.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::size_t maxStems = 64;
constexpr int outputBlock = 256;
constexpr std::uint64_t rereadBlock = 65'536;
// Largest int32 value; positions are later passed to the stretcher as int frame counts.
constexpr double maxInputPosition = 2'147'483'647.0;

void checkCancel(const std::function<bool()>& cancel)
{
    if (cancel && cancel())
        throw std::runtime_error("Audio processing cancelled.");
}

} // namespace

std::shared_ptr<const AudioAsset> writeReversedAudio(const AudioAsset& render, std::string name,
                                                     const std::function<bool()>& cancel)
{
    const std::uint64_t frames = render.frameCount();
    AudioMediaWriter writer(std::move(name), render.sampleRate, render.channels, frames);
    const std::size_t channels = render.channels;
    std::vector<float> block(static_cast<std::size_t>(rereadBlock) * channels);
    std::vector<float> flipped(block.size());
    // Reads from the end backwards; 150,000 frames are read as 84,464 to 149,999, then 18,928 to
    // 84,463, then 0 to 18,927.
    std::uint64_t end = frames;
    while (end > 0)
    {
        checkCancel(cancel);
        const auto count = std::min(rereadBlock, end);
        const auto first = end - count;
        readAudioAssetFrames(render, first, count, block.data());
        // Reverses frame order within the block while keeping channel order inside each frame.
        for (std::uint64_t i = 0; i < count; ++i)
            std::copy_n(block.data() + (count - 1 - i) * channels, channels, flipped.data() + i * channels);
        writer.append(flipped.data(), count);
        end = first;
    }
    return writer.finish();
}

// Adds the stretcher's input latency to the mapped position, rounds it, and refuses non-finite or
// out-of-range positions.
std::int64_t timingSourcePosition(int inputLatency, const std::function<double(double)>& sourcePosition,
                                  double x)
{
    const double position = static_cast<double>(inputLatency) + sourcePosition(x);
    if (!std::isfinite(position) || position > maxInputPosition)
        throw std::invalid_argument("Audio timing source position exceeds the supported range.");
    return std::llround(position);
}

std::vector<std::shared_ptr<const AudioAsset>>
renderLinkedStemTiming(const std::vector<AudioClip>& stems, std::uint64_t outputFrames,
                       const std::function<double(double)>& sourcePosition,
                       const std::function<bool()>& cancel)
{
    if (stems.empty() || stems.size() > maxStems)
        throw std::invalid_argument("Choose at most 64 stems for one timing render.");
    for (const auto& stem : stems)
        if (stem.asset == nullptr)
            throw std::invalid_argument(
                "Linked stems must have equal sample rate and visible source duration.");
    const auto rate = stems.front().asset->sampleRate;
    const auto frames = stems.front().frameCount;
    // Every stem must share the first stem's sample rate and frame count, so one position map fits
    // them all.
    for (const auto& stem : stems)
        if (stem.asset->sampleRate != rate || stem.frameCount != frames)
            throw std::invalid_argument(
                "Linked stems must have equal sample rate and visible source duration.");

    // Readers are made in place and never move: the stretcher channels point at them.
    std::vector<ClipSourceReader> readers;
    // The reserve keeps emplace_back from reallocating, which would leave the pointers in channels
    // dangling.
    readers.reserve(stems.size());
    std::vector<ClipChannel> channels;
    std::vector<AudioMediaWriter> writers;
    writers.reserve(stems.size());
    for (const auto& stem : stems)
    {
        readers.emplace_back(stem);
        for (std::uint32_t c = 0; c < stem.asset->channels; ++c)
            channels.push_back({ &readers.back(), static_cast<int>(c) });
        writers.emplace_back(stem.name + " · Tempo render", rate, stem.asset->channels, outputFrames);
    }
    const int total = static_cast<int>(channels.size());

    // About 120 ms blocks every 30 ms, halved for short sources so that a block and an interval
    // of input exist.
    const double singleRate = static_cast<double>(static_cast<float>(rate));
    int block = static_cast<int>(singleRate * 0.12);
    int interval = static_cast<int>(singleRate * 0.03);
    TimeStretcher stretcher(0);
    stretcher.configure(total, block, interval);
    // A 3,000-frame source at 48,000 Hz halves once to block 1,440 and interval 360, whose sum of
    // 1,800 fits.
    while (frames < static_cast<std::uint64_t>(block + interval) && block > 64)
    {
        block = std::max(block / 2, 64);
        interval = std::max(block / 4, 16);
        stretcher.configure(total, block, interval);
    }

    const int inputLatency = stretcher.inputLatencyFrames();
    const int outputLatency = stretcher.outputLatencyFrames();
    const std::span<const ClipChannel> view(channels);
    // Input is first consumed up to the source position of the first output frame, never less than
    // the input latency.
    std::int64_t consumed = std::max<std::int64_t>(
        inputLatency, timingSourcePosition(inputLatency, sourcePosition, outputLatency));
    stretcher.primeOutput(ClipChannelInput { view, 0 }, static_cast<int>(consumed));

    std::vector<float> mixed(static_cast<std::size_t>(outputBlock) * static_cast<std::size_t>(total));
    std::size_t widest = 1;
    for (const auto& stem : stems)
        widest = std::max<std::size_t>(widest, stem.asset->channels);
    // Sized for the widest stem, so every stem's block fits.
    std::vector<float> stemFrames(static_cast<std::size_t>(outputBlock) * widest);
    std::uint64_t produced = 0;
    while (produced < outputFrames)
    {
        checkCancel(cancel);
        const auto count = static_cast<int>(std::min<std::uint64_t>(outputBlock, outputFrames - produced));
        produced += static_cast<std::uint64_t>(count);
        // target never falls behind consumed, so the input count passed to process is never
        // negative.
        const auto target =
            std::max(consumed, timingSourcePosition(inputLatency, sourcePosition,
                                                    static_cast<double>(produced + outputLatency)));
        stretcher.process(ClipChannelInput { view, consumed }, static_cast<int>(target - consumed),
                          InterleavedOutput { mixed.data(), static_cast<std::size_t>(total) }, count);
        consumed = target;

        // Splits the interleaved output back into each stem's channels, using the order set when
        // channels were built.
        std::size_t firstChannel = 0;
        for (std::size_t s = 0; s < stems.size(); ++s)
        {
            const std::size_t stemChannels = stems[s].asset->channels;
            for (int j = 0; j < count; ++j)
                for (std::size_t c = 0; c < stemChannels; ++c)
                    stemFrames[static_cast<std::size_t>(j) * stemChannels + c] =
                        mixed[static_cast<std::size_t>(j) * static_cast<std::size_t>(total) + firstChannel +
                              c];
            writers[s].append(stemFrames.data(), static_cast<std::uint64_t>(count));
            firstChannel += stemChannels;
        }
    }

    std::vector<std::shared_ptr<const AudioAsset>> assets;
    assets.reserve(stems.size());
    for (std::size_t s = 0; s < stems.size(); ++s)
    {
        checkCancel(cancel);
        std::shared_ptr<const AudioAsset> render = writers[s].finish();
        // A reversed stem's render is written again backwards.
        if (stems[s].reversed)
            render = writeReversedAudio(*render, render->name, cancel);
        assets.push_back(std::move(render));
    }
    // A later stem whose asset, window and direction all match an earlier one returns the earlier
    // stem's asset.
    for (std::size_t s = 1; s < stems.size(); ++s)
        for (std::size_t earlier = 0; earlier < s; ++earlier)
            if (stems[earlier].asset == stems[s].asset &&
                stems[earlier].sourceStartFrame == stems[s].sourceStartFrame &&
                stems[earlier].frameCount == stems[s].frameCount &&
                stems[earlier].reversed == stems[s].reversed)
            {
                assets[s] = assets[earlier];
                break;
            }
    return assets;
}

} // namespace quillvane
