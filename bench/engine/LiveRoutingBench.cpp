// One played note fanned out to 64 routes, against the 960 µs a three-byte message takes on a
// MIDI cable: the budget is 1% of that. The routes are 64 `live` tracks of a render-only
// arrangement, so each note is 64 real posts into its input queue; the queue is emptied after
// every note-on and note-off pair, which the figures include.
#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/live/LiveEngine.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quillvane
{

namespace
{

void noteToSixtyFourRoutes(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 4;
    std::vector<LiveMidiInputRoute> routes;
    for (int index = 0; index < 64; ++index)
    {
        Track track;
        track.id = "t" + std::to_string(index);
        track.name = track.id;
        song.tracks.push_back(track);
        routes.push_back({ track.id, "keys", 0, true, true });
    }
    ArrangementEngine arrangement;
    arrangement.loadSong(song, false, 48000.0);
    MidiInputQueue& queue = ArrangementEngineTestAccess::impl(arrangement).midiMonitor->queue;
    {
        LiveEngine live;
        live.setMidiInputRoutes(arrangement, routes);
        for (auto _ : state)
        {
            live.noteOn(60, 100);
            live.noteOff(60);
            while (queue.peek() != nullptr)
                queue.pop();
        }
        if (!live.isLiveActive())
            state.SkipWithError("routing failed");
    }
    state.counters["per note"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(noteToSixtyFourRoutes)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
