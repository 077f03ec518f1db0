// The pattern pipeline on the largest song the limits allow in practice: 64 tracks, each placing
// its own four-bar pattern (64 notes, 12 controller events) with 200 clips, some looped and
// transposed: 12,800 clips rendering 985,600 performance items. Measures the rendering of every
// track's performance and the composition check that every pattern edit runs twice, each on
// lists new to them, so that nothing remembered about earlier lists applies: the whole work.
//
// The whole-song rules of the higher libraries (audio clips, samplers, project writer) are
// installed as accepting stand-ins: this song has no audio clips or samplers, and what is
// measured here is the document's own work.
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternExpansion.h"
#include "document/validation/CompositionValidation.h"
#include "support/AcceptingSongRules.h"
#include "support/FreshLists.h"
#include "support/LargePatternSong.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace
{

const Song& expandedSong()
{
    installSongRules(std::make_shared<bench::AcceptingSongRules>());
    static const Song song = bench::largePatternSong();
    return song;
}

std::size_t performanceItems(const Song& song)
{
    std::size_t items = 0;
    for (const auto& track : song.tracks)
        items += track.notes.size() + track.controllers.size() + track.phrases.size();
    return items;
}

void expandPatterns(benchmark::State& state)
{
    Song song;
    for (auto _ : state)
    {
        state.PauseTiming();
        song = bench::withFreshLists(expandedSong());
        state.ResumeTiming();
        expandPatternPlacements(song);
        benchmark::DoNotOptimize(song.tracks.data());
    }
    state.counters["items"] = static_cast<double>(performanceItems(song));
}
BENCHMARK(expandPatterns)->Unit(benchmark::kMillisecond);

void checkComposition(benchmark::State& state)
{
    const auto& original = expandedSong();
    std::size_t findings = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const Song song = bench::withFreshLists(original);
        state.ResumeTiming();
        const auto messages = validateComposition(song);
        findings = messages.size();
        benchmark::DoNotOptimize(messages.data());
    }
    state.counters["items"] = static_cast<double>(performanceItems(original));
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(checkComposition)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
