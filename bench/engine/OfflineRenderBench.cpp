// A 16-track song of built-in instruments (poly synth and FM keys, a chord of notes per bar on
// each track) rendered offline at 48 kHz into memory, one minute long. "x_realtime" is the song's
// length over the render's time on one core (the target is at least 50). The second benchmark
// drives the same song through the render core block by block on an engine of its own, so the
// entry point's share (private engine, message-thread steps, schedule trimming, the sink) is the
// difference between the two; it should stay under 2% of the core.
#include "engine/ArrangementEngine.h"
#include "engine/AudioRenderSink.h"
#include "engine/render/OfflineRenderAccess.h"

#include "document/model/Song.h"
#include "instruments/BuiltinSoundStates.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <chrono>
#include <string>

namespace quillvane
{
namespace
{

constexpr double renderRate = 48000.0;
constexpr int songBars = 30; // one minute at 120 BPM
constexpr std::uint64_t songFrames = static_cast<std::uint64_t>(renderRate) * 60;

Song sixteenTrackSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.arrangementBars = songBars;
    for (int index = 0; index < 16; ++index)
    {
        Track track;
        track.id = "track-" + std::to_string(index);
        track.name = "Track " + std::to_string(index + 1);
        track.gain = 0.5f;
        track.instrument = makeBuiltinInstrumentState(index % 2 == 0 ? "polysynth" : "fmkeys", "");
        for (int bar = 0; bar < songBars; ++bar)
            for (int voice = 0; voice < 3; ++voice)
            {
                Note note;
                note.start = static_cast<std::int64_t>(bar) * 3840 + voice * 240;
                note.length = 1920;
                note.pitch = 48 + index + voice * 4;
                note.id = track.id + "-" + std::to_string(bar) + "-" + std::to_string(voice);
                track.notes.push_back(note);
            }
        song.tracks.push_back(track);
    }
    return song;
}

void BM_OfflineRenderIntoMemory(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const Song song = sixteenTrackSong();
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        const RenderedAudio audio =
            ArrangementEngine::renderOfflineRangeDefault(song, renderRate, 0, songFrames);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        benchmark::DoNotOptimize(audio.left.data());
    }
    state.counters["x_realtime"] = 60.0 * static_cast<double>(state.iterations()) / seconds;
}

void BM_RenderCoreAlone(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const Song song = sixteenTrackSong();
    std::array<float, 512> left {};
    std::array<float, 512> right {};
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ArrangementEngine engine;
        engine.loadSong(song, false, renderRate);
        OfflineRenderAccess::setHardClip(engine, false);
        OfflineRenderAccess::play(engine);
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        for (std::uint64_t p = 0; p < songFrames; p += 512)
        {
            OfflineRenderAccess::render(engine, left.data(), right.data(), 512);
            benchmark::DoNotOptimize(left.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["x_realtime"] = 60.0 * static_cast<double>(state.iterations()) / seconds;
}

} // namespace

BENCHMARK(BM_OfflineRenderIntoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderCoreAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace quillvane
