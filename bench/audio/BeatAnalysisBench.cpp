// The beat and tempo analysis of a 10-minute stereo 44.1 kHz recording (resident float PCM).
// Realtime factor = 600 s ÷ time per iteration.
#include "audio/tempo/BeatAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace
{

// A single 600-second stereo asset with identical channels, built in memory so that no file
// reading enters the timing.
std::shared_ptr<quillvane::AudioAsset> recording()
{
    auto asset = std::make_shared<quillvane::AudioAsset>();
    asset->id = "ten-minutes";
    asset->sampleRate = 44100;
    asset->channels = 2;
    // 44,100 × 600 = 26,460,000 frames; the samples are interleaved, so the buffer holds twice
    // that.
    const std::size_t frames = 44100U * 600U;
    asset->floatSamples.resize(frames * 2);
    // The fixed seed gives the same noise on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (std::size_t i = 0; i < frames; ++i)
    {
        // The fractional position within each 22,050-frame (half-second) period drives
        // exp(-40·beat), so a decaying 60 Hz burst starts twice a second.
        const double beat = std::fmod(static_cast<double>(i) / 22050.0, 1.0);
        const float value = static_cast<float>(0.6 * std::exp(-beat * 40.0) *
                                               std::sin(2 * std::numbers::pi * 60 * i / 44100.0)) +
                            noise(random);
        asset->floatSamples[2 * i] = value;
        asset->floatSamples[2 * i + 1] = value;
    }
    return asset;
}

void AnalyseTenMinutes(benchmark::State& state)
{
    // The asset is built before the loop, so generation is not timed.
    const auto asset = recording();
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::analyzeAudioTiming(*asset, 0, 0, nullptr));
    // 600 × iterations ÷ elapsed seconds gives the realtime factor.
    state.counters["realtime"] =
        benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(AnalyseTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
