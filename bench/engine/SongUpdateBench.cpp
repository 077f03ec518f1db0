// Edits heard without a reload: updateSong of the largest song streaming accepts (64 tracks,
// 200,000 notes) on the message thread, and the 512-frame block that takes the new schedule.
// Target: both under 20% of a 512-frame callback at 48 kHz (10.67 ms), so 2.13 ms; the message
// thread's part is reported for comparison, it does not run inside the callback.
#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

Song largestSong()
{
    constexpr int trackCount = 64;
    constexpr int notesPerTrack = 200'000 / trackCount;
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 400;
    const std::int64_t end = 400LL * 3840;
    for (int t = 0; t < trackCount; ++t)
    {
        Track track;
        track.id = "track" + std::to_string(t);
        track.name = track.id;
        for (int n = 0; n < notesPerTrack; ++n)
        {
            Note note;
            note.start = static_cast<std::int64_t>(n) * (end - 960) / notesPerTrack;
            note.length = 240;
            note.pitch = 36 + (n * 7 + t) % 60;
            note.velocity = 40 + n % 80;
            note.id = "n" + std::to_string(n);
            track.notes.push_back(note);
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

// The message thread's whole update: prepare against the playing graph, then hand over.
void updateSongOnTheMessageThread(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ArrangementEngine engine;
    Song song = largestSong();
    engine.loadSong(song, false, 48000.0);
    engine.play();
    int edit = 0;
    for (auto _ : state)
    {
        song.tracks[static_cast<std::size_t>(edit % 64)].gain =
            0.5f + 0.001f * static_cast<float>(edit % 100);
        ++edit;
        if (!engine.updateSong(song))
            state.SkipWithError("the update was refused");
    }
    state.SetLabel("budget 2.13 ms");
}
BENCHMARK(updateSongOnTheMessageThread)->Unit(benchmark::kMillisecond);

// The audio thread's block that takes the new schedule and carries the transport over.
void blockTakingTheNewSchedule(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ArrangementEngine engine;
    Song song = largestSong();
    engine.loadSong(song, false, 48000.0);
    engine.seek(30.0);
    engine.play();
    std::vector<float> left(512);
    std::vector<float> right(512);
    engine.processTestAudioBlock(left.data(), right.data(), 512);
    int edit = 0;
    for (auto _ : state)
    {
        song.tracks[static_cast<std::size_t>(edit % 64)].notes.front().pitch = 40 + edit % 20;
        ++edit;
        if (!engine.updateSong(song))
            state.SkipWithError("the update was refused");
        const auto start = std::chrono::steady_clock::now();
        engine.processTestAudioBlock(left.data(), right.data(), 512);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetLabel("budget 2.13 ms");
}
BENCHMARK(blockTakingTheNewSchedule)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
