// Pitch analysis of 5 minutes of stereo 48 kHz (resident float PCM: a melody of one note per
// half second on both channels, with a little noise), pitch range 60–1,000 Hz.
// The correction renders the same audio with every detected region moved up two semitones.
// Realtime factor = 300 s ÷ time per iteration.
#include "audio/pitch/AudioPitchAnalysis.h"
#include "audio/pitch/AudioPitchRender.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace
{

constexpr std::uint32_t rate = 48'000;
constexpr std::uint64_t frames = rate * 300ull;

std::shared_ptr<const quillvane::AudioAsset> melody()
{
    auto asset = std::make_shared<quillvane::AudioAsset>();
    asset->id = "melody";
    asset->sampleRate = rate;
    asset->channels = 2;
    asset->floatSamples.resize(frames * 2);
    std::mt19937 random(8);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    double phase = 0.0;
    for (std::uint64_t i = 0; i < frames; ++i)
    {
        const auto note = 48 + static_cast<int>((i / (rate / 2)) % 24);
        phase += 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (note - 69) / 12.0) / rate;
        const auto value = static_cast<float>(0.3 * std::sin(phase));
        asset->floatSamples[2 * i] = value + noise(random);
        asset->floatSamples[2 * i + 1] = 0.8f * value + noise(random);
    }
    return asset;
}

void AnalyseFiveMinutes(benchmark::State& state)
{
    const auto asset = melody();
    quillvane::AudioPitchAnalysisOptions options;
    options.minPitchHz = 60.0;
    options.maxPitchHz = 1'000.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::analyzeAudioPitch({ asset, 0, frames }, options, {}));
    state.counters["realtime"] =
        benchmark::Counter(300.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(AnalyseFiveMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void CorrectFiveMinutes(benchmark::State& state)
{
    const auto asset = melody();
    quillvane::AudioPitchAnalysisOptions options;
    options.minPitchHz = 60.0;
    options.maxPitchHz = 1'000.0;
    const auto analysis = quillvane::analyzeAudioPitch({ asset, 0, frames }, options, {});
    auto notes = analysis.notes;
    for (auto& note : notes)
    {
        note.enabled = true;
        note.targetNote = static_cast<int>(std::lround(note.detectedPitch)) + 2;
    }
    state.counters["regions"] = static_cast<double>(notes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::renderAudioPitch(analysis, notes, {}, {}));
    state.counters["realtime"] =
        benchmark::Counter(300.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CorrectFiveMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
