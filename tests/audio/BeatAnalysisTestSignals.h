/*
 * Builds deterministic click-track assets for the beat-analysis tests: resident float samples with
 * a short decaying noise burst starting on each beat and silence elsewhere.
 */
#pragma once

#include "document/model/AudioAsset.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace quillvane::tests
{

// A click track: a 6 ms burst of decaying noise on every beat, in every channel, silence between.
inline std::shared_ptr<AudioAsset> clickTrack(std::string id, std::uint32_t rate, double seconds, double bpm,
                                              std::uint32_t channels = 1, std::uint64_t firstClick = 0)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = asset->id;
    asset->sampleRate = rate;
    asset->channels = channels;
    const auto frames = static_cast<std::uint64_t>(seconds * rate);
    asset->floatSamples.assign(static_cast<std::size_t>(frames * channels), 0.0f);
    // The fixed seed makes every run produce the same noise.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Frames per beat, kept fractional: 22,050 at 120 BPM and 44.1 kHz.
    const double period = 60.0 / bpm * rate;
    const auto burst = static_cast<std::uint64_t>(0.006 * rate);
    // Beat positions accumulate as doubles and are rounded one by one, so a fractional period does
    // not drift.
    for (double at = static_cast<double>(firstClick); at < static_cast<double>(frames); at += period)
    {
        const auto start = static_cast<std::uint64_t>(std::llround(at));
        for (std::uint64_t i = 0; i < burst && start + i < frames; ++i)
        {
            const float value =
                0.8f * noise(random) * std::exp(-static_cast<float>(i) / static_cast<float>(burst / 4));
            for (std::uint32_t c = 0; c < channels; ++c)
                asset->floatSamples[static_cast<std::size_t>((start + i) * channels + c)] = value;
        }
    }
    return asset;
}

} // namespace quillvane::tests
