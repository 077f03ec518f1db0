/*
 * Shared helpers for the cleanup tests, all at a default rate of 48 kHz. They build whole-asset
 * spans, seeded Gaussian noise and mono float assets, sample sines, and measure a component's
 * amplitude by correlation. They also convert amplitude ratios to decibels. ProgressLog turns
 * progress and cancel into inspectable state: it records each reported value and makes cancel
 * return true once a chosen number of values has been seen. The callbacks it hands out capture the
 * log by pointer, so the log must outlive them and stay in place while they are in use.
 */
#pragma once

#include "audio/RenderTestMedia.h"
#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "audio/cleanup/AudioCleanupOptions.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace quillvane::tests
{

constexpr std::uint32_t cleanupRate = 48'000;

// The frame count is read before the pointer is moved into the result.
inline AudioCleanupSource wholeSpan(std::shared_ptr<const AudioAsset> asset)
{
    const auto frames = asset->frameCount();
    return { std::move(asset), 0, frames };
}

// Seeded white Gaussian noise of the given RMS.
inline std::vector<float> gaussianNoise(std::size_t count, double rms, std::uint32_t seed)
{
    // Mean 0 and standard deviation rms, so the output's RMS tends to rms. The same seed always
    // reproduces the same samples.
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, rms);
    std::vector<float> out(count);
    for (auto& s : out)
        s = static_cast<float>(normal(generator));
    return out;
}

inline std::shared_ptr<AudioAsset> monoAsset(std::string id, const std::vector<float>& samples,
                                             std::uint32_t rate = cleanupRate)
{
    // Starts from a zero-filled mono asset of samples.size() frames, then replaces its samples
    // wholesale.
    auto asset = floatAsset(std::move(id), samples.size(), 1, rate, 0.0f);
    asset->floatSamples = samples;
    return asset;
}

inline double sineAt(double hz, std::uint64_t t, std::uint32_t rate = cleanupRate)
{
    return std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(t) / rate);
}

// Amplitude of the component at `hz` over [first, first + count), by correlation; exact for
// components with a whole number of cycles in the range.
inline double amplitudeAt(const std::vector<float>& x, double hz, std::size_t first, std::size_t count,
                          std::uint32_t rate = cleanupRate)
{
    // Correlating with e^(−iωt) makes a real sine of amplitude A sum to about A·count / 2, which
    // is why the result is doubled and divided by count.
    std::complex<double> sum;
    for (std::size_t t = first; t < first + count; ++t)
        sum += static_cast<double>(x[t]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(t) / rate);
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

inline double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Records every progress value; cancels once `cancelAfter` values have been reported (never when
// negative).
struct ProgressLog
{
    std::vector<double> values;
    int cancelAfter = -1;
    int cancelPolls = 0;

    // The lambdas capture this, so a copied or moved ProgressLog would leave them pointing at the
    // original.
    AudioCleanupCallbacks callbacks()
    {
        AudioCleanupCallbacks c;
        c.cancel = [this]
        {
            ++cancelPolls;
            return cancelAfter >= 0 && static_cast<int>(values.size()) >= cancelAfter;
        };
        c.progress = [this](double value) { values.push_back(value); };
        return c;
    }

    // True for empty or single-value logs; equal consecutive values count as not falling.
    [[nodiscard]] bool neverFalls() const
    {
        for (std::size_t i = 1; i < values.size(); ++i)
            if (values[i] < values[i - 1])
                return false;
        return true;
    }
};

} // namespace quillvane::tests
