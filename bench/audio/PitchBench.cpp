// Pitch analysis of 5 minutes of stereo 48 kHz (resident float PCM: a melody of one note per
// half second on both channels, with a little noise), pitch range 60–1,000 Hz.
// The correction renders the same audio with every detected region moved up two semitones.
// Realtime factor = 300 s ÷ time per iteration.
#include "support/StereoTakes.h"

#include "audio/pitch/AudioPitchAnalysis.h"
#include "audio/pitch/AudioPitchRender.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{

constexpr std::uint32_t pitchRate = 48'000;
constexpr std::uint64_t pitchFrames = pitchRate * 300ull;

std::shared_ptr<const quillvane::AudioAsset> melody()
{
    return quillvane::bench::melodyTake(pitchFrames, "melody");
}

void AnalyseFiveMinutes(benchmark::State& state)
{
    const auto asset = melody();
    quillvane::AudioPitchAnalysisOptions options;
    options.minPitchHz = 60.0;
    options.maxPitchHz = 1'000.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::analyzeAudioPitch({ asset, 0, pitchFrames }, options, {}));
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
    const auto analysis = quillvane::analyzeAudioPitch({ asset, 0, pitchFrames }, options, {});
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
