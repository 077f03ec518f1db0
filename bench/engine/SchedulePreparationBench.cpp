// Preparing a playback schedule: every in-place edit of a loaded song prepares one on the message
// thread, so a typical 16-track song must take well under 100 ms and the largest song streaming
// accepts (200,000 notes, 400,000 controllers) under 2 s, on one core.
#include "engine/schedule/PreparedSchedule.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

namespace
{

using quillvane::Song;

Song songWith(int notes, int controllers)
{
    constexpr int trackCount = 16;
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 400;
    const std::int64_t end = 400LL * 3840;
    for (int t = 0; t < trackCount; ++t)
    {
        quillvane::Track track;
        track.id = "track" + std::to_string(t);
        track.name = track.id;
        const int trackNotes = notes / trackCount;
        const int trackControllers = controllers / trackCount;
        for (int n = 0; n < trackNotes; ++n)
        {
            quillvane::Note note;
            note.start = static_cast<std::int64_t>(n) * (end - 960) / trackNotes;
            note.length = 240;
            note.pitch = 36 + (n * 7 + t) % 60;
            note.velocity = 40 + n % 80;
            note.id = "n" + std::to_string(n);
            note.probability = n % 5 == 0 ? 0.5f : 1.0f;
            note.ratchets = n % 9 == 0 ? 3 : 1;
            track.notes.push_back(note);
        }
        for (int c = 0; c < trackControllers; ++c)
            track.controllers.push_back({ static_cast<std::int64_t>(c) * (end - 1) / trackControllers,
                                          1 + c % 8,
                                          c % 128,
                                          {},
                                          "c" + std::to_string(c) });
        song.tracks.push_back(std::move(track));
    }
    return song;
}

void prepareSong(benchmark::State& state, int notes, int controllers)
{
    const Song song = songWith(notes, controllers);
    std::atomic<std::int32_t> identities { 1 };
    std::shared_ptr<quillvane::ArrangementEngine::PreparedSchedule::Data> base;
    for (auto _ : state)
    {
        auto data = std::make_shared<quillvane::ArrangementEngine::PreparedSchedule::Data>();
        data->sampleRate = 48000.0;
        data->prepareFrom(song, base.get(), identities);
        benchmark::DoNotOptimize(data->tracks.data());
        state.PauseTiming();
        base = std::move(data); // each edit prepares on the schedule before it
        state.ResumeTiming();
    }
}

void TypicalSong(benchmark::State& state)
{
    prepareSong(state, 20'000, 40'000);
}

void LimitSong(benchmark::State& state)
{
    prepareSong(state, 200'000, 400'000);
}

} // namespace

BENCHMARK(TypicalSong)->Unit(benchmark::kMillisecond);
BENCHMARK(LimitSong)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
