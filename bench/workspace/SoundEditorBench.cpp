// What the Sound panel costs on the message thread.
// SyncKit/0: a sync of the panel over an unchanged 16-pad kit (the coalesced side-panel refresh
// pays it after every edit); SyncKit/1: a sync that reloads all its controls and pads after the
// draft was dropped (goal for both: at most 1 ms).
// LoadLongSample: a 174-second stereo 48 kHz WAV (made by sox) dropped onto a kit pad, from the
// drop to the committed undo step; the counter longest_stall_ms is the longest the message loop
// went without a turn meanwhile (budget 16.7 ms: one frame of a 60 Hz display), commit_turn_ms
// the longest turn after the decode (the commit, the engine update and the panels' refresh).
#include "workspace/core/Workspace.h"
#include "workspace/panels/sound/SoundEditor.h"

#include "support/RealSongRules.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/session/DocumentSession.h"
#include "instruments/StarterSamplers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace
{

std::unique_ptr<Workspace> workspaceWithKit()
{
    bench::installRealSongRules();
    auto workspace = std::make_unique<Workspace>(true);
    Song song = workspace->documentSession.song();
    Track& track = song.tracks.at(static_cast<std::size_t>(workspace->selectedTrackIndex));
    track.trackKind = 0;
    track.locked = false;
    track.midiChannel = 9;
    track.role = 0;
    track.sharedKit = false;
    track.sharedKitOwnerID.clear();
    track.instrument.reset();
    track.sampler = starterDrumKit();
    (void)workspace->documentSession.commitEdit(
        std::move(song), workspace->documentSession.captureEditContext({}, false), "Kit");
    workspace->refresh();
    waitForSoundImport(*workspace);
    return workspace;
}

void SyncKit(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithKit();
    auto& panel = *workspace->soundEditor;
    panel.setSize(420, 700);
    const bool reload = state.range(0) != 0;
    for (auto _ : state)
    {
        if (reload)
        {
            state.PauseTiming();
            panel.discardDraft();
            state.ResumeTiming();
        }
        panel.sync();
    }
    state.counters["pads"] = panel.padChooser.getNumItems();
}

void LoadLongSample(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::TemporaryFile wav(".wav");
    const std::string command = "sox -n -r 48000 -c 2 -b 16 '" +
                                wav.getFile().getFullPathName().toStdString() +
                                "' synth 174 sine 220 vol 0.5";
    if (std::system(command.c_str()) != 0)
    {
        state.SkipWithError("sox could not write the WAV");
        return;
    }
    double longestDecodeTurn = 0.0;
    double longestCommitTurn = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto workspace = workspaceWithKit();
        state.ResumeTiming();
        workspace->soundEditor->dropSampleOnPad({ wav.getFile().getFullPathName() }, 38);
        double last = juce::Time::getMillisecondCounterHiRes();
        while (workspace->jobRunning.load() || workspace->panelSyncPending)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            const double now = juce::Time::getMillisecondCounterHiRes();
            // A turn that ends with the job still running waited on nothing of the load; the
            // turn that ran the completion paid for the commit.
            auto& longest = workspace->jobRunning.load() ? longestDecodeTurn : longestCommitTurn;
            longest = std::max(longest, now - last - 1.0);
            last = now;
        }
        state.PauseTiming();
        if (!workspace->statusLine.getText().startsWith("Loaded "))
            state.SkipWithError(workspace->statusLine.getText().toRawUTF8());
        workspace.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = std::max(longestDecodeTurn, longestCommitTurn);
    state.counters["commit_turn_ms"] = longestCommitTurn;
}

} // namespace

BENCHMARK(SyncKit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadLongSample)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace quillvane::desktop
