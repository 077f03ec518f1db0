#pragma once

#include "document/model/AudioPCMSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// An immutable piece of audio that clips, tempo-follow blocks and sampler zones share through
// std::shared_ptr<const AudioAsset>; copies of a song share it, never duplicate it. The audio
// lives in exactly one place: the disk source when it is set, else the float samples when
// there are any, else the 16-bit samples.
struct AudioAsset
{
    std::string id;
    std::string name;
    std::uint32_t sampleRate = 44100;
    std::uint32_t channels = 2;
    std::vector<std::int16_t> samples; // resident 16-bit PCM, interleaved
    std::vector<float> floatSamples;   // resident float PCM, interleaved
    std::shared_ptr<AudioPCMSource> diskSource;
    std::string checksum; // lower-case hexadecimal SHA-256 of the PCM bytes, or empty

    [[nodiscard]] bool isResident() const noexcept { return diskSource == nullptr; }

    [[nodiscard]] bool isFloat() const noexcept
    {
        return diskSource != nullptr ? diskSource->isFloat() : !floatSamples.empty();
    }

    [[nodiscard]] std::uint64_t frameCount() const noexcept
    {
        if (diskSource != nullptr)
            return diskSource->frameCount();
        if (channels == 0)
            return 0;
        const auto count = floatSamples.empty() ? samples.size() : floatSamples.size();
        return static_cast<std::uint64_t>(count) / channels;
    }

    [[nodiscard]] std::uint64_t sampleDataBytes() const noexcept
    {
        if (diskSource != nullptr)
            return diskSource->byteSize();
        if (!floatSamples.empty())
            return static_cast<std::uint64_t>(floatSamples.size()) * 4;
        return static_cast<std::uint64_t>(samples.size()) * 2;
    }

    // The digest that names this asset's audio: its own checksum, else its disk source's.
    [[nodiscard]] std::string_view contentIdentity() const noexcept
    {
        if (!checksum.empty())
            return checksum;
        return diskSource != nullptr ? diskSource->contentIdentity() : std::string_view {};
    }

    // Same description and same audio. Resident audio is compared sample by sample (a NaN
    // never matches); audio in the media store is compared by its content identity, and two
    // assets whose content cannot be told apart that way are only equal when they share the
    // source, so a changed asset is never taken for an unchanged one.
    friend bool operator==(const AudioAsset& a, const AudioAsset& b) noexcept
    {
        if (a.id != b.id || a.name != b.name || a.sampleRate != b.sampleRate || a.channels != b.channels ||
            a.frameCount() != b.frameCount() || a.isFloat() != b.isFloat())
            return false;
        if (!a.checksum.empty() && !b.checksum.empty() && a.checksum != b.checksum)
            return false;
        if (a.isResident() && b.isResident())
            return a.samples == b.samples && a.floatSamples == b.floatSamples;
        if (a.sampleDataBytes() != b.sampleDataBytes())
            return false;
        if (a.diskSource == b.diskSource)
            return true;
        const auto identity = a.contentIdentity();
        return !identity.empty() && identity == b.contentIdentity();
    }
};

// Equality of two shared asset references: the same object, or both present and equal.
[[nodiscard]] inline bool equalAudioAssets(const std::shared_ptr<const AudioAsset>& a,
                                           const std::shared_ptr<const AudioAsset>& b) noexcept
{
    if (a == b)
        return true;
    return a != nullptr && b != nullptr && *a == *b;
}

} // namespace quillvane
