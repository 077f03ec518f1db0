// The quick audio take's job: a 10-minute 48 kHz stereo 24-bit take read from its WAV and placed
// as an "Audio take" track past the end of a 4-bar song, the save check included. Goal: at least
// 20x realtime on one core, so at most 30,000 ms per run.
#include "workspace/recording/QuickTakeImport.h"

#include "support/RealSongRules.h"

#include "document/model/Song.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// Ten minutes of a quiet two-channel sine, written once.
std::filesystem::path tenMinuteTake()
{
    const auto path = std::filesystem::temp_directory_path() / "quillvane-quick-take-bench.wav";
    if (std::filesystem::exists(path))
        return path;
    constexpr int rate = 48'000;
    juce::File file(path.string());
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error("Cannot write the benchmark take.");
    (void)stream.release();
    juce::AudioBuffer<float> block(2, rate);
    for (int i = 0; i < rate; ++i)
    {
        const float value = 0.25f * std::sin(static_cast<float>(i) * 0.0575f);
        block.setSample(0, i, value);
        block.setSample(1, i, -value);
    }
    for (int second = 0; second < 600; ++second)
        writer->writeFromAudioSampleBuffer(block, 0, rate);
    return path;
}

void ImportTenMinuteTake(benchmark::State& state)
{
    bench::installRealSongRules();
    const auto path = tenMinuteTake();
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = 4;
    for (auto _ : state)
    {
        Song working = song;
        const QuickTakePlacement placed = importQuickTake(working, path, 0.0, 0, [] { return false; });
        if (placed.trackIndex < 0)
            throw std::logic_error("The take was not placed.");
        benchmark::DoNotOptimize(working);
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(ImportTenMinuteTake)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace quillvane::desktop
