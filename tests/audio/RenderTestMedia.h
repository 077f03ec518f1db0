/*
 * Redirects TMPDIR to a private folder for one test and counts the media files written there, and
 * builds and reads resident float audio for render tests. shapedAsset fills a zeroed asset from a
 * function of channel and frame, and toneAsset uses it for sine waves. samplesOf reads an asset
 * back interleaved, channelOf picks one channel out of that, and peakOf measures the loudest
 * sample.
 */
#pragma once

#include "audio/AudioTestSongs.h"
#include "project/media/AudioAssetReads.h"
#include "support/TemporaryDirectory.h"

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::tests
{

// Points the process's temporary folder, where new media is written, at a private folder for
// one test, so the media files a render leaves behind can be counted.
class ScopedMediaFolder
{
public:
    ScopedMediaFolder()
    {
        // The earlier value is kept so the destructor can restore it; if there was none, the
        // variable is removed on exit.
        if (const char* previous = std::getenv("TMPDIR"))
            saved = previous;
        ::setenv("TMPDIR", folder.path().c_str(), 1);
    }
    // Copying is disabled so that no second object restores TMPDIR.
    ScopedMediaFolder(const ScopedMediaFolder&) = delete;
    ScopedMediaFolder& operator=(const ScopedMediaFolder&) = delete;
    ~ScopedMediaFolder()
    {
        if (saved)
            ::setenv("TMPDIR", saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Media files ("quillvane-pcm-...") in the folder now.
    [[nodiscard]] int mediaFiles() const
    {
        int count = 0;
        // Only the folder's top level is scanned, and only names carrying the prefix are counted.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            count += entry.path().filename().string().starts_with("quillvane-pcm-") ? 1 : 0;
        return count;
    }

private:
    // Declared before saved, so it exists before the constructor body sets TMPDIR to its path, and
    // it is destroyed only after the destructor has restored the variable.
    TemporaryDirectory folder;
    std::optional<std::string> saved;
};

// Resident float audio whose channel c, frame t is shape(c, t).
inline std::shared_ptr<AudioAsset>
shapedAsset(std::string id, std::uint64_t frames, std::uint32_t channels, std::uint32_t rate,
            const std::function<float(std::uint32_t, std::uint64_t)>& shape)
{
    // Starts from a zero-filled asset and overwrites every interleaved sample at index t ×
    // channels + c.
    auto asset = floatAsset(std::move(id), frames, channels, rate, 0.0f);
    for (std::uint64_t t = 0; t < frames; ++t)
        for (std::uint32_t c = 0; c < channels; ++c)
            asset->floatSamples[static_cast<std::size_t>(t * channels + c)] = shape(c, t);
    return asset;
}

inline std::shared_ptr<AudioAsset> toneAsset(std::string id, std::uint64_t frames, std::uint32_t channels,
                                             std::uint32_t rate, double hz, float amplitude = 0.5f)
{
    return shapedAsset(std::move(id), frames, channels, rate,
                       [=](std::uint32_t, std::uint64_t t)
                       {
                           // One cycle lasts rate / hz frames, for example 48 frames for 1 kHz at
                           // 48 kHz; every channel gets the same tone.
                           return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz *
                                                                          static_cast<double>(t) / rate));
                       });
}

// Every sample of the asset, interleaved.
inline std::vector<float> samplesOf(const AudioAsset& asset)
{
    std::vector<float> samples(static_cast<std::size_t>(asset.frameCount() * asset.channels));
    // Reads every frame through readAudioAssetFrames into one interleaved buffer sized frames ×
    // channels.
    readAudioAssetFrames(asset, 0, asset.frameCount(), samples.data());
    return samples;
}

// One channel of the asset.
inline std::vector<float> channelOf(const AudioAsset& asset, std::uint32_t channel)
{
    const auto all = samplesOf(asset);
    std::vector<float> out(static_cast<std::size_t>(asset.frameCount()));
    for (std::size_t t = 0; t < out.size(); ++t)
        out[t] = all[t * asset.channels + channel];
    return out;
}

inline float peakOf(const std::vector<float>& samples)
{
    // Largest absolute sample; 0 for an empty vector.
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

} // namespace quillvane::tests
