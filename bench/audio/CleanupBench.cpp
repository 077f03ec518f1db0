// Recording cleanup over 5 minutes of stereo 48 kHz (resident float PCM: a tone, 60 Hz hum, a
// click every second and white noise), each stage alone and all three together. The rendered
// media goes to the temporary folder as it would in the program.
// Realtime factor = 300 s ÷ time per iteration.
#include "support/StereoTakes.h"

#include "audio/cleanup/AudioCleanupRender.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr std::uint32_t cleanupRate = 48'000;
constexpr std::uint64_t cleanupFrames = cleanupRate * 300ull;

std::shared_ptr<const quillvane::AudioAsset> recording()
{
    return quillvane::bench::humTake(cleanupFrames, "five-minutes", "Five minutes");
}

quillvane::AudioNoiseProfile profileOf(const std::shared_ptr<const quillvane::AudioAsset>& asset)
{
    return quillvane::learnAudioNoiseProfile({ asset, 0, cleanupRate }, {});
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
        benchmark::DoNotOptimize(
            quillvane::renderAudioCleanup({ asset, 0, cleanupFrames }, options, &profile, {}));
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
