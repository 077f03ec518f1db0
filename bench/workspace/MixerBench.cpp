// The Mixer panel on a headless Workspace whose song has 64 tracks and 8 buses.
// FirstRebuild: a new panel builds all 73 strips (goal: at most 50 ms). EqualRebuild: a refresh
// of an unchanged song re-syncs the strips it keeps (goal: at most 5 ms). LiveRefreshTick: the
// light refresh of one 50 ms tick while playing, visible strips only (goal: at most 1 ms, 2 % of
// the tick). FaderValueChange: one value change of a held fader, previewed in the engine and
// never committed until release (goal: at most 0.1 ms; counters show the engine took every
// value and no undo step was added). StripSync: one sync of the 64 track strips and the master,
// as after every song or engine change (goal: at most 2 ms). Run it under a virtual display
// (xvfb-run).
#include "workspace/core/Workspace.h"
#include "workspace/panels/mixer/Mixer.h"

#include "support/RealSongRules.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// A headless Workspace holding 64 copies of the starter song's first track and 8 buses.
struct LargeMixer
{
    LargeMixer()
    {
        bench::installRealSongRules();
        workspace = std::make_unique<Workspace>(true);
        workspace->ensureAudioOutput();
        const std::size_t before = workspace->documentSession.undoStepCount();
        workspace->edit(
            [](Song& song)
            {
                Track model = song.tracks.at(0);
                model.midiClips.clear();
                model.audioClips.clear();
                model.effects.clear();
                model.sends.clear();
                model.outputTarget.clear();
                song.tracks.clear();
                song.routingNodes.clear();
                song.automationLanes.clear();
                song.frozenTracks.clear();
                for (int i = 0; i < 64; ++i)
                {
                    Track track = model;
                    track.id = "bench-track-" + std::to_string(i);
                    track.name = "Track " + std::to_string(i + 1);
                    if (track.instrument.has_value())
                        track.instrument->id = "bench-instrument-" + std::to_string(i);
                    song.tracks.push_back(std::move(track));
                }
                for (int i = 0; i < 8; ++i)
                    addRoutingNode(song, i % 2, "Bus " + std::to_string(i + 1));
            });
        if (workspace->documentSession.undoStepCount() != before + 1 ||
            workspace->documentSession.song().tracks.size() != 64)
            throw std::runtime_error("The benchmark song was refused: " +
                                     workspace->statusLine.getText().toStdString());
        workspace->selectTrack(0);
        mixer().setSize(1600, 560);
        mixer().rebuild();
    }

    Workspace::Mixer& mixer() { return *workspace->mixer; }

    const juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<Workspace> workspace;
};

void FirstRebuild(benchmark::State& state)
{
    LargeMixer fixture;
    for (auto _ : state)
    {
        auto mixer = std::make_unique<Workspace::Mixer>(*fixture.workspace);
        mixer->setSize(1600, 560);
        mixer->rebuild();
        benchmark::DoNotOptimize(mixer->stripList().size());
        state.PauseTiming();
        mixer.reset();
        state.ResumeTiming();
    }
    state.counters["strips"] = static_cast<double>(fixture.mixer().stripList().size() + 1);
}

void EqualRebuild(benchmark::State& state)
{
    LargeMixer fixture;
    for (auto _ : state)
        fixture.mixer().rebuild();
    state.counters["strips"] = static_cast<double>(fixture.mixer().stripList().size() + 1);
}

void LiveRefreshTick(benchmark::State& state)
{
    LargeMixer fixture;
    // The live refresh only serves a mixer on screen: shown in a window of its own (under a
    // virtual display such as xvfb-run).
    fixture.mixer().getParentComponent()->removeChildComponent(&fixture.mixer());
    juce::DocumentWindow window("Mixer", juce::Colours::black, 0, true);
    window.setContentNonOwned(&fixture.mixer(), true);
    window.setVisible(true);
    fixture.mixer().rebuild();
    fixture.workspace->engine.play();
    const int before = fixture.mixer().liveStripSyncCount();
    for (auto _ : state)
        fixture.mixer().refreshLiveValues();
    fixture.workspace->engine.stop();
    window.clearContentComponent();
    state.counters["strips synced per tick"] =
        static_cast<double>(fixture.mixer().liveStripSyncCount() - before) /
        static_cast<double>(state.iterations());
}

void FaderValueChange(benchmark::State& state)
{
    LargeMixer fixture;
    fixture.workspace->engine.play();
    const std::size_t steps = fixture.workspace->documentSession.undoStepCount();
    Workspace::Mixer::Strip& strip = *fixture.mixer().stripList().at(0);
    const std::string id = strip.channelId;
    strip.fader.onDragStart();
    int values = 0;
    int heard = 0;
    for (auto _ : state)
    {
        const double value = 0.2 + 0.006 * (values % 100);
        strip.fader.setValue(value, juce::sendNotificationSync);
        ++values;
        state.PauseTiming();
        if (fixture.workspace->engine.trackMixState(id).gain == static_cast<float>(strip.fader.getValue()))
            ++heard;
        state.ResumeTiming();
    }
    strip.cancelGesture();
    fixture.workspace->engine.stop();
    state.counters["values heard"] = static_cast<double>(heard) / static_cast<double>(values);
    state.counters["commits"] =
        static_cast<double>(fixture.workspace->documentSession.undoStepCount() - steps);
}

void StripSync(benchmark::State& state)
{
    LargeMixer fixture;
    std::vector<Workspace::Mixer::Strip*> strips;
    for (const auto& strip : fixture.mixer().stripList())
        if (strips.size() < 64)
            strips.push_back(strip.get());
    strips.push_back(fixture.mixer().master());
    for (auto _ : state)
        for (Workspace::Mixer::Strip* strip : strips)
            strip->sync();
    state.counters["strips"] = static_cast<double>(strips.size());
}

BENCHMARK(FirstRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(EqualRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(LiveRefreshTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(FaderValueChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(StripSync)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane::desktop
