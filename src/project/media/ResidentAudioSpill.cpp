/*
 * Moves a freshly made resident audio asset onto disk when it is too big or does not fit the
 * resident budget. The PCM is copied chunk by chunk into a private media file while a SHA-256 is
 * computed, and the file is flushed and opened as a temporary AudioPCMSource. Only then is the
 * asset changed: it gets its checksum and disk source, and its sample vectors are freed.
 */
#include "project/media/ResidentAudioSpill.h"

#include "project/media/AlignedMediaBuffer.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/MediaFiles.h"
#include "project/packages/RuntimeErrors.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::uint64_t copyChunkBytes = AlignedMediaBuffer::size;
constexpr std::uint64_t spaceMargin = 16ull * 1024 * 1024;
constexpr std::uint64_t twoSecondsFactor = 2;

} // namespace

void boundResidentAudio(const std::shared_ptr<AudioAsset>& asset, std::uint64_t thresholdBytes)
{
    if (asset == nullptr || asset->diskSource != nullptr)
        return;

    AudioAsset& audio = *asset;
    const bool isFloat = !audio.floatSamples.empty();
    const std::uint64_t size = isFloat ? 4 * static_cast<std::uint64_t>(audio.floatSamples.size())
                                       : 2 * static_cast<std::uint64_t>(audio.samples.size());
    const std::uint64_t frames = audio.frameCount();
    if (audio.channels == 0 || frames == 0 || size == 0)
        throw std::invalid_argument("Cannot prepare empty audio media.");

    // The budget is charged for capacity, not size, since that is the memory the vectors actually
    // hold.
    const std::uint64_t capacityBytes = 4 * static_cast<std::uint64_t>(audio.floatSamples.capacity()) +
                                        2 * static_cast<std::uint64_t>(audio.samples.capacity());
    if (size <= thresholdBytes && tryReserveResidentAudio(asset, capacityBytes))
        return;

    requireOrThrow(std::filesystem::space(std::filesystem::temp_directory_path()).available >=
                       size + spaceMargin,
                   "Not enough disk space to preserve audio within the resident memory budget.");

    TemporaryMediaFile file = createPrivateMediaFile("quillvane-pcm-", "Create bounded audio source");
    platform::Sha256Context hash;
    openSha256Context(hash);
    const AlignedMediaBuffer buffer;
    for (std::uint64_t offset = 0; offset < size; offset += copyChunkBytes)
    {
        const std::uint64_t chunk = std::min(size - offset, copyChunkBytes);
        readAudioAssetBytes(audio, offset, chunk, buffer.data());
        writeFully(file.descriptor, buffer.data(), chunk);
        updateMediaChecksum(hash, buffer.data(), static_cast<std::size_t>(chunk));
    }
    commitAndCloseMediaFile(file.descriptor, "Could not flush bounded audio media.",
                            "Could not close bounded audio media.");

    std::shared_ptr<AudioPCMSource> source =
        openAudioPCMSource(file.path, audio.channels, isFloat, frames, audio.sampleRate, true);
    // The path is cleared only after the source has opened. If opening throws, the
    // TemporaryMediaFile still deletes the file.
    file.path.clear(); // the source owns the file now
    // The first two seconds are fetched ahead of time, for example 96,000 frames at 48 kHz, or the
    // whole file if it is shorter.
    source->prefetch(0, std::min(twoSecondsFactor * audio.sampleRate, frames));
    // The checksum is finished before the asset is touched, so a failure here still leaves the
    // asset unchanged.
    std::string checksum = finishMediaChecksum(hash);

    audio.checksum = std::move(checksum);
    audio.diskSource = std::move(source);
    // Swapping with empty vectors releases their memory, which clear() would keep as capacity.
    std::vector<std::int16_t>().swap(audio.samples);
    std::vector<float>().swap(audio.floatSamples);
    forgetResidentAudio(audio);
}

} // namespace quillvane
