#pragma once

#include "document/model/AudioAsset.h"
#include "document/model/AudioPCMSource.h"
#include "platform/Sha256.h"
#include "project/media/AudioAssetReads.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::tests
{

// A disk source that only describes itself: sizes of any magnitude without a file. Any read
// of it throws (it is not held by the media store).
class DescribedPCMSource final : public AudioPCMSource
{
public:
    DescribedPCMSource(std::uint64_t frameTotal, std::uint32_t channelCount, bool isFloat)
        : frames(frameTotal)
        , channels(channelCount)
        , floatSamples(isFloat)
    {
    }

    [[nodiscard]] std::uint64_t frameCount() const noexcept override { return frames; }
    [[nodiscard]] std::uint64_t byteSize() const noexcept override
    {
        return frames * channels * (floatSamples ? 4 : 2);
    }
    [[nodiscard]] bool isFloat() const noexcept override { return floatSamples; }
    [[nodiscard]] std::string_view contentIdentity() const noexcept override { return {}; }

private:
    std::uint64_t frames;
    std::uint32_t channels;
    bool floatSamples;
};

inline std::shared_ptr<AudioAsset> int16Asset(std::string id, std::vector<std::int16_t> samples,
                                              std::uint32_t channels = 1)
{
    auto asset = makeAudioAsset();
    asset->id = std::move(id);
    asset->name = asset->id;
    asset->sampleRate = 48000;
    asset->channels = channels;
    asset->samples = std::move(samples);
    return asset;
}

inline std::shared_ptr<AudioAsset> floatAssetOf(std::string id, std::vector<float> samples,
                                                std::uint32_t channels = 1)
{
    auto asset = makeAudioAsset();
    asset->id = std::move(id);
    asset->name = asset->id;
    asset->sampleRate = 48000;
    asset->channels = channels;
    asset->floatSamples = std::move(samples);
    return asset;
}

// An asset of `bytes` of PCM that exists only as a description.
inline std::shared_ptr<AudioAsset> describedAsset(std::string id, std::uint64_t bytes)
{
    auto asset = makeAudioAsset();
    asset->id = std::move(id);
    asset->channels = 1;
    asset->diskSource = std::make_shared<DescribedPCMSource>(bytes / 2, 1, false);
    return asset;
}

// A 16-bit ramp of `count` samples that differs from any other ramp of another `seed`.
inline std::vector<std::int16_t> ramp(std::size_t count, int seed = 0)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i * 37) + seed * 1001);
    return samples;
}

inline std::string pcmBytesOf(const AudioAsset& asset)
{
    std::string bytes(static_cast<std::size_t>(asset.sampleDataBytes()), '\0');
    readAudioAssetBytes(asset, 0, bytes.size(), reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

inline std::string mediaNameOf(std::string_view bytes)
{
    return platform::sha256Hex(bytes) + ".pcm";
}

} // namespace quillvane::tests
