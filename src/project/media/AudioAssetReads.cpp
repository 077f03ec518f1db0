/*
 * Reads an AudioAsset's audio from where it lives: the disk source when set, else floatSamples
 * when non-empty, else the 16-bit samples. Byte and frame reads check their range first and throw
 * std::out_of_range. The peak reads a strided subset of resident frames, and prefetch acts only on
 * disk-backed assets.
 */
#include "project/media/AudioAssetReads.h"

#include "project/media/AudioAssetSample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::uint64_t peakSampleTarget = 256;

// Resident samples are kept in the machine's own byte order, which the program's targets share
// with the media files.
static_assert(std::endian::native == std::endian::little, "resident PCM is copied as little-endian bytes");

// Skipped at length zero, so an empty vector's data pointer never reaches memcpy.
template <typename Sample>
void copyLittleEndianBytes(const std::vector<Sample>& samples, std::uint64_t offset, std::uint64_t length,
                           unsigned char* destination)
{
    if (length > 0)
        std::memcpy(destination, reinterpret_cast<const unsigned char*>(samples.data()) + offset,
                    static_cast<std::size_t>(length));
}

} // namespace

std::shared_ptr<AudioAsset> makeAudioAsset()
{
    return std::make_shared<AudioAsset>();
}

void readAudioAssetBytes(const AudioAsset& asset, std::uint64_t offset, std::uint64_t length,
                         unsigned char* destination)
{
    const std::uint64_t total = asset.sampleDataBytes();
    // Written as a subtraction so offset + length cannot wrap. An offset of 10 with a huge length
    // is refused rather than wrapping to a small end.
    if (offset > total || total - offset < length)
        throw std::out_of_range("Audio byte read exceeds source.");
    if (asset.diskSource != nullptr)
        asset.diskSource->readBytes(offset, length, destination);
    else if (!asset.floatSamples.empty())
        copyLittleEndianBytes(asset.floatSamples, offset, length, destination);
    else
        copyLittleEndianBytes(asset.samples, offset, length, destination);
}

void readAudioAssetFrames(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t count,
                          float* destination)
{
    const std::uint64_t total = asset.frameCount();
    if (startFrame > total || total - startFrame < count)
        throw std::out_of_range("Audio read exceeds the source window.");
    if (asset.diskSource != nullptr)
    {
        asset.diskSource->readFrames(startFrame, count, destination);
        return;
    }
    // For stereo, startFrame 100 and count 10 give first sample 200 and 20 samples.
    const std::uint64_t first = startFrame * asset.channels;
    const std::uint64_t samples = count * asset.channels;
    if (!asset.floatSamples.empty())
    {
        std::copy_n(asset.floatSamples.begin() + static_cast<std::ptrdiff_t>(first), samples, destination);
        return;
    }
    for (std::uint64_t i = 0; i < samples; ++i)
        destination[i] = static_cast<float>(asset.samples[first + i]) / 32768.0f;
}

float audioAssetPeak(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t count,
                     std::uint32_t channel) noexcept
{
    if (asset.diskSource != nullptr)
        return asset.diskSource->peak(startFrame, count, channel);

    const std::uint64_t frames = asset.frameCount();
    if (startFrame >= frames || channel >= asset.channels)
        return 0.0f;
    count = std::min(count, frames - startFrame);
    // For a count of 44,100 the step is 172, giving 257 probes. Counts under 512 read every frame.
    const std::uint64_t step = std::max<std::uint64_t>(count / peakSampleTarget, 1);
    float largest = 0.0f;
    // Reads through audioAssetSample, whose resident path needs no locks.
    for (std::uint64_t frame = startFrame; frame < startFrame + count; frame += step)
        largest = std::max(largest, std::abs(audioAssetSample(asset, frame, channel)));
    return largest;
}

void prefetchAudioAsset(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t count)
{
    if (asset.diskSource != nullptr)
        asset.diskSource->prefetch(startFrame, count);
}

} // namespace quillvane
