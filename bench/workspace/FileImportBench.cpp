// What file import costs.
// DetectTempo/30 and DetectTempo/3600: detectImportTempo of a click track of 30 seconds and of
// 60 minutes held in memory (no readable file, so the estimate runs); the estimate reads at most
// the first 30 seconds, so the hour should cost at most 1.5 times the half minute.
// InsertImportedMidi: 64 imported tracks of 3,125 notes each (200,000 notes) placed into an
// empty song, patterns made and the result checked for saving (goal: at most 500 ms).
#include "workspace/files/FileImport.h"
#include "workspace/files/ImportTempo.h"

#include "support/RealSongRules.h"

#include "document/model/AudioAsset.h"
#include "document/model/Song.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace
{

std::shared_ptr<const AudioAsset> clickTrack(int seconds)
{
    constexpr std::uint32_t rate = 8'000;
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "clicks";
    asset->sampleRate = rate;
    asset->channels = 1;
    asset->samples.assign(static_cast<std::size_t>(seconds) * rate, 0);
    for (std::size_t beat = 0; beat < asset->samples.size(); beat += rate / 2)
        for (std::size_t i = 0; i < 80 && beat + i < asset->samples.size(); ++i)
            asset->samples[beat + i] = static_cast<std::int16_t>(i % 2 == 0 ? 20'000 : -20'000);
    return asset;
}

void DetectTempo(benchmark::State& state)
{
    const auto asset = clickTrack(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(detectImportTempo("/nonexistent/clicks.wav", asset, nullptr));
}

void InsertImportedMidi(benchmark::State& state)
{
    bench::installRealSongRules();
    ImportedMidi midi;
    for (int t = 0; t < 64; ++t)
    {
        Track track;
        track.id = "source-" + std::to_string(t);
        track.name = "Part " + std::to_string(t);
        track.midiChannel = t % 16;
        std::vector<Note> notes(3'125);
        for (std::size_t n = 0; n < notes.size(); ++n)
        {
            notes[n].start = static_cast<std::int64_t>(n) * 240;
            notes[n].length = 120;
            notes[n].pitch = 36 + static_cast<int>(n % 48);
        }
        track.notes = std::move(notes);
        midi.trackEndTicks[track.id] = 3'125 * 240;
        midi.tracks.push_back(std::move(track));
    }
    midi.endTick = 3'125 * 240;
    Song empty;
    empty.tracks.clear();
    empty.arrangementBars = 8;
    empty.tempos = { TempoPoint {} };
    for (auto _ : state)
    {
        Song song = empty;
        benchmark::DoNotOptimize(insertImportedMidi(song, midi, 0, "import-bench"));
    }
}

} // namespace

BENCHMARK(DetectTempo)->Arg(30)->Arg(3'600)->Unit(benchmark::kMillisecond);
BENCHMARK(InsertImportedMidi)->Unit(benchmark::kMillisecond);
} // namespace quillvane::desktop
