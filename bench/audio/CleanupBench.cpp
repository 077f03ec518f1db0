// Recording cleanup over 5 minutes of stereo 48 kHz (resident float PCM: a tone, 60 Hz hum, a
// click every second and white noise), each stage alone and all three together. The rendered
// media goes to the temporary folder as it would in the program.
// Realtime factor = 300 s ÷ time per iteration.
#include "audio/cleanup/AudioCleanupRender.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace
{

constexpr std::uint32_t rate = 48'000;
constexpr std::uint64_t frames = rate * 300ull;

std::shared_ptr<const quillvane::AudioAsset> recording()
{
    auto asset = std::make_shared<quillvane::AudioAsset>();
    asset->id = "five-minutes";
    asset->name = "Five minutes";
    asset->sampleRate = rate;
    asset->channels = 2;
    asset->floatSamples.resize(frames * 2);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (std::uint64_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        float value = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                                         0.05 * std::sin(2 * std::numbers::pi * 60 * t));
        if (i % rate == 1'000)
            value += 0.5f;
        asset->floatSamples[2 * i] = value + noise(random);
        asset->floatSamples[2 * i + 1] = value + noise(random);
    }
    return asset;
}

quillvane::AudioNoiseProfile profileOf(const std::shared_ptr<const quillvane::AudioAsset>& asset)
{
    return quillvane::learnAudioNoiseProfile({ asset, 0, rate }, {});
}

void run(benchmark::State& state, bool hum, bool clicks, bool noise)
{
    const auto asset = recording();
    const auto profile = profileOf(asset);
    quillvane::AudioCleanupOptions options;
    options.humEnabled = hum;
    options.clicksEnabled = clicks;
    options.noiseEnabled = noise;
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::renderAudioCleanup({ asset, 0, frames }, options, &profile, {}));
    state.counters["realtime"] =
        benchmark::Counter(300.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void HumNotches(benchmark::State& state)
{
    run(state, true, false, false);
}
void ClickRepair(benchmark::State& state)
{
    run(state, false, true, false);
}
void NoiseReduction(benchmark::State& state)
{
    run(state, false, false, true);
}
void AllThreeStages(benchmark::State& state)
{
    run(state, true, true, true);
}

BENCHMARK(HumNotches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ClickRepair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NoiseReduction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AllThreeStages)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
