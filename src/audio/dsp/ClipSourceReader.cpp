/*
 * Reads single samples of a clip's source, in clip playback order, through a block cache. The
 * constructor records the asset's channel and frame counts, clamped to the int64 range, and sizes
 * the cache for one block of all channels. sample maps a clip frame to an asset frame and returns
 * silence outside the clip or the asset. When the frame falls outside the cached block, it refills
 * the cache through the frame reader.
 */
#include "audio/dsp/ClipSourceReader.h"

#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <limits>

namespace quillvane
{

ClipSourceReader::ClipSourceReader(const AudioClip& clip)
    : ClipSourceReader(clip, &readAudioAssetFrames)
{
}

ClipSourceReader::ClipSourceReader(const AudioClip& clip, FrameReader reader)
    : source(clip)
    , read(reader)
{
    if (source.asset != nullptr)
    {
        assetChannels = source.asset->channels;
        assetFrames = static_cast<std::int64_t>(
            std::min<std::uint64_t>(source.asset->frameCount(), std::numeric_limits<std::int64_t>::max()));
    }
    // At least one channel's block is allocated, so the cache has storage even when there is no
    // asset.
    cache.resize(static_cast<std::size_t>(std::max<std::int64_t>(assetChannels, 1) * cacheFrames));
}

float ClipSourceReader::sample(std::int64_t frame, int channel)
{
    // Clip length and start are each clamped to half the int64 range, so adding them below cannot
    // overflow.
    const auto frameCount = static_cast<std::int64_t>(
        std::min<std::uint64_t>(source.frameCount, std::numeric_limits<std::int64_t>::max() / 2));
    if (frame < 0 || frame >= frameCount || assetChannels == 0)
        return 0.0f;
    if (source.reversed)
        frame = frameCount - 1 - frame;
    frame += static_cast<std::int64_t>(
        std::min<std::uint64_t>(source.sourceStartFrame, std::numeric_limits<std::int64_t>::max() / 2));
    // A clip that claims frames past its asset, or a channel the asset lacks, reads silence
    // rather than stale cache contents or memory past the cache.
    if (frame >= assetFrames)
        return 0.0f;
    if (assetChannels != 1 && (channel < 0 || channel >= assetChannels))
        return 0.0f;

    if (cacheFirst < 0 || frame < cacheFirst || frame >= cacheFirst + cacheCount)
    {
        // Blocks are aligned, so frame 70,000 loads frames 65,536 through 131,071, or fewer where
        // the asset ends sooner.
        const std::int64_t first = frame - frame % cacheFrames;
        const std::int64_t count = std::min(assetFrames - first, cacheFrames);
        cacheFirst = -1; // stays empty if the read throws
        read(*source.asset, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(count),
             cache.data());
        cacheFirst = first;
        cacheCount = count;
    }
    // Samples are interleaved. A mono asset always reads offset 0, so every channel asked for
    // returns its one channel.
    const std::int64_t index = (frame - cacheFirst) * assetChannels + (assetChannels == 1 ? 0 : channel);
    return cache[static_cast<std::size_t>(index)];
}

} // namespace quillvane
