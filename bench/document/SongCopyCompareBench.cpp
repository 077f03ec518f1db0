// Every edit copies the whole song and every commit compares two of them: the cost of both for a
// large song (64 tracks of 10,000 notes, each with its own id and region id).
#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"

#include <benchmark/benchmark.h>

namespace quillvane
{
namespace
{

const Song& largeSong()
{
    static const Song song = []
    {
        Song s;
        // A fixed bar count, not derived from the notes.
        s.arrangementBars = 2500;
        for (int t = 0; t < 64; ++t)
        {
            Track track;
            track.id = "track-" + std::to_string(t);
            track.name = "Part " + std::to_string(t);
            // One region id per track, shared by all 10,000 of its notes.
            const auto clipId = makeUniqueId(EditIdFamily::patternsAndClips, "clip");
            track.notes.reserve(10'000);
            for (int n = 0; n < 10'000; ++n)
            {
                Note note;
                note.start = static_cast<std::int64_t>(n) * 240;
                note.length = 200;
                // Pitch runs 36 to 95 and velocity 60 to 119.
                note.pitch = 36 + (n * 7 + t) % 60;
                note.velocity = 60 + n % 60;
                note.regionId = clipId;
                // Every note gets its own id: 640,000 ids, all made once by the static
                // initialiser.
                note.id = makeUniqueId(EditIdFamily::patternsAndClips, "note");
                track.notes.push_back(std::move(note));
            }
            s.tracks.push_back(std::move(track));
        }
        return s;
    }();
    return song;
}

void copySong(benchmark::State& state)
{
    const auto& song = largeSong();
    for (auto _ : state)
    {
        // A full copy on every iteration, including every note's id and region id strings.
        Song copy = song;
        benchmark::DoNotOptimize(copy.tracks.data());
    }
    // 64 tracks × 10,000 notes = 640,000 notes per iteration.
    state.SetItemsProcessed(state.iterations() * 640'000);
}
BENCHMARK(copySong)->Unit(benchmark::kMillisecond);

void compareEqualSongs(benchmark::State& state)
{
    const auto& song = largeSong();
    // A separate copy with equal contents, made once outside the timed loop.
    const Song copy = song;
    for (auto _ : state)
        benchmark::DoNotOptimize(copy == song);
    state.SetItemsProcessed(state.iterations() * 640'000);
}
BENCHMARK(compareEqualSongs)->Unit(benchmark::kMillisecond);

void compareSongsDifferingInTheLastNote(benchmark::State& state)
{
    const auto& song = largeSong();
    Song changed = song;
    // Differs only in the velocity of the final note of the final track, the last item in track
    // and note order.
    changed.tracks.back().notes.back().velocity += 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(changed == song);
    state.SetItemsProcessed(state.iterations() * 640'000);
}
BENCHMARK(compareSongsDifferingInTheLastNote)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
