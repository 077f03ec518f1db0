#pragma once

// Stereo 48 kHz takes held in memory as resident float PCM, for the benchmarks of the cleanup and
// pitch processing and of their editors.

#include "document/model/AudioAsset.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>

namespace quillvane::bench
{

inline constexpr std::uint32_t takeRate = 48'000;

// A 440 Hz tone with 60 Hz hum, a click every second and a little white noise on both channels.
inline std::shared_ptr<AudioAsset> humTake(std::uint64_t frames, std::string id, std::string name)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = std::move(name);
    asset->sampleRate = takeRate;
    asset->channels = 2;
    asset->floatSamples.resize(frames * 2);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (std::uint64_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / takeRate;
        float value = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                                         0.05 * std::sin(2 * std::numbers::pi * 60 * t));
        if (i % takeRate == 1'000)
            value += 0.5f;
        asset->floatSamples[2 * i] = value + noise(random);
        asset->floatSamples[2 * i + 1] = value + noise(random);
    }
    return asset;
}

// A melody of one note per half second climbing through two octaves from C3, the right channel
// a quieter copy of the left, with a little noise.
inline std::shared_ptr<AudioAsset> melodyTake(std::uint64_t frames, std::string id)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->sampleRate = takeRate;
    asset->channels = 2;
    asset->floatSamples.resize(frames * 2);
    std::mt19937 random(8);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    double phase = 0.0;
    for (std::uint64_t i = 0; i < frames; ++i)
    {
        const auto note = 48 + static_cast<int>((i / (takeRate / 2)) % 24);
        phase += 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (note - 69) / 12.0) / takeRate;
        const auto value = static_cast<float>(0.3 * std::sin(phase));
        asset->floatSamples[2 * i] = value + noise(random);
        asset->floatSamples[2 * i + 1] = 0.8f * value + noise(random);
    }
    return asset;
}

} // namespace quillvane::bench
