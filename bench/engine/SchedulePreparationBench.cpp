// Preparing a playback schedule: every in-place edit of a loaded song prepares one on the message
// thread, so a typical 16-track song must take well under 100 ms and the largest song streaming
// accepts (200,000 notes, 400,000 controllers) under 2 s, on one core.
#include "engine/schedule/PreparedSchedule.h"
#include "support/StreamingSong.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

namespace
{

using quillvane::Song;

Song songWith(int notes, int controllers)
{
    return quillvane::bench::streamingSong(16, notes, controllers);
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
