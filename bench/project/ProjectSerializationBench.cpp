// The size check every edit commit runs (validateProjectSerialization): the whole project writer
// into a counting stream, after the full save validation. The song is a large one: 32 tracks
// holding 1,000,000 performance events (notes with identities and clip identities, and
// controller events), patterns placed by clips, and 16 MiB of plug-in state over four slots.
// Items are events checked. Each iteration checks lists new to the check, so nothing it
// remembered about earlier lists applies: this is the whole work (the commit benchmarks measure
// a check after a small edit).

#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "project/serialization/ProjectSerialization.h"
#include "project/serialization/ProjectSongValidation.h"
#include "support/AcceptingSongRules.h"
#include "support/FreshLists.h"
#include "support/LargeEventSong.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace
{

// The rules of the libraries above the project one accept everything here: the benchmark
// measures the project check, not theirs.
class BenchSongRules final : public bench::AcceptingSongRules
{
public:
    void validateProjectSerialization(const Song& song) const override
    {
        quillvane::validateProjectSerialization(song);
    }
};

const Song& largeSong()
{
    installSongRules(std::make_shared<BenchSongRules>());
    static const Song song = bench::largeEventSong(4 * 1024 * 1024);
    quillvane::validateProjectSerialization(song); // the song is valid
    return song;
}

void BM_ValidateProjectSerialization(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const Song song = bench::withFreshLists(largeSong());
        state.ResumeTiming();
        quillvane::validateProjectSerialization(song);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ValidateProjectSerialization)->Unit(benchmark::kMillisecond);

// The save validation alone, for comparison with the writing it precedes.
void BM_ValidateProjectSong(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const Song song = bench::withFreshLists(largeSong());
        state.ResumeTiming();
        validateProjectSong(song, false, true);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ValidateProjectSong)->Unit(benchmark::kMillisecond);

// The same events with plug-in states of 256 bytes: what the 16 MiB of state adds.
void BM_ValidateProjectSerializationSmallStates(benchmark::State& state)
{
    static const Song original = bench::largeEventSong(256);
    for (auto _ : state)
    {
        state.PauseTiming();
        const Song song = bench::withFreshLists(original);
        state.ResumeTiming();
        quillvane::validateProjectSerialization(song);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ValidateProjectSerializationSmallStates)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
