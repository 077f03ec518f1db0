// The track rows ask for their audio input on every refresh, and a menu choice stores one: both on
// a 64-track song should stay within 10 µs.
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "recording/inputs/TrackAudioInputs.h"

#include <benchmark/benchmark.h>

#include <string>

namespace quillvane
{
namespace
{

constexpr std::uint64_t document = 9;

Song sixtyFourTracks(TrackAudioInputs& inputs)
{
    Song song;
    inputs.reset(document);
    for (int i = 0; i < 64; ++i)
    {
        Track track;
        track.id = "track-" + std::to_string(i);
        track.trackKind = 1;
        song.tracks.push_back(track);
    }
    for (const Track& track : song.tracks)
        inputs.set(song, document, track.id, TrackAudioInput { false, 2, "Desk", 0, 1 });
    return song;
}

void readAllSixtyFourInputs(benchmark::State& state)
{
    TrackAudioInputs inputs;
    const Song song = sixtyFourTracks(inputs);
    for (auto _ : state)
        for (const Track& track : song.tracks)
            benchmark::DoNotOptimize(inputs.inputFor(track.id));
}
BENCHMARK(readAllSixtyFourInputs)->Unit(benchmark::kMicrosecond);

// Arms and disarms the last track in turn, so every call stores a change.
void setTheLastTracksInput(benchmark::State& state)
{
    TrackAudioInputs inputs;
    const Song song = sixtyFourTracks(inputs);
    bool armed = false;
    for (auto _ : state)
    {
        armed = !armed;
        benchmark::DoNotOptimize(
            inputs.set(song, document, "track-63", TrackAudioInput { armed, 2, "Desk", 0, 1 }));
    }
}
BENCHMARK(setTheLastTracksInput)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
