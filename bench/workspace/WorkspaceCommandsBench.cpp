// What one edit costs on the message thread of a Workspace playing the largest song the engine
// streams: 64 tracks holding 200,000 notes and 400,000 controller events (a million events do not
// stream: the engine refuses more than these), loaded in the engine. NoteEdit: one note changed through
// Workspace::edit, so the song is copied, the commit checks and records it, the engine takes the
// new song in place and the views refresh (goal: at most 100 ms on one core, e.g. under
// `taskset -c 0`). Refresh: the refresh alone (goal: at most 5 ms). MainMenus: building all eight
// main menus from the Workspace's state, as a user sweeping along the menu bar does (goal: at
// most 2 ms). Tick: one run of the 20 Hz timer tick with the position moving and the hover help
// on, so every text it keeps is worked out again (goal: at most 2 ms, 4 % of a tick's 50 ms).
#include "workspace/core/Workspace.h"

#include "document/model/Song.h"
#include "engine/InstalledSongRules.h"
#include "support/StreamingSong.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{

using quillvane::Song;

constexpr int trackCount = 64;

void installRealRules()
{
    static const bool installed =
        (quillvane::installSongRules(std::make_shared<quillvane::InstalledSongRules>()), true);
    (void)installed;
}

// The largest song streaming accepts, as a project holds it: titled, with its tempo point.
Song largestSong()
{
    Song song = quillvane::bench::streamingSong(trackCount, 200'000, 400'000);
    song.title = "Largest song";
    song.tempos = { quillvane::TempoPoint {} };
    return song;
}

// A headless Workspace with the song open and playing.
std::unique_ptr<quillvane::desktop::Workspace> playingWorkspace()
{
    auto workspace = std::make_unique<quillvane::desktop::Workspace>(true);
    workspace->documentSession.open(largestSong(), std::nullopt, false, nullptr, nullptr);
    workspace->refresh();
    workspace->togglePlayback();
    if (!workspace->engine.isPlaying())
        throw std::runtime_error("The largest song did not play.");
    return workspace;
}

void NoteEdit(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = playingWorkspace();
    const auto loads = workspace->engine.diagnostics().loadCount;
    int edit = 0;
    for (auto _ : state)
    {
        ++edit;
        workspace->edit(
            [edit](Song& song)
            {
                auto& notes = song.tracks[static_cast<std::size_t>(edit % trackCount)].notes;
                notes[static_cast<std::size_t>(edit % 997)].pitch = 40 + edit % 20;
            });
    }
    if (workspace->engine.diagnostics().loadCount != loads)
        state.SkipWithError("an edit reloaded the engine instead of updating it in place");
    if (workspace->documentSession.undoStepCount() == 0)
        state.SkipWithError("no edit was committed");
}

void Refresh(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = playingWorkspace();
    for (auto _ : state)
        workspace->refresh();
}

void MainMenus(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = playingWorkspace();
    workspace->selectedTrackIndex = trackCount - 1;
    int items = 0;
    for (auto _ : state)
        for (int index = 0; index < 8; ++index)
            items += workspace->createMainMenu(index).getNumItems();
    benchmark::DoNotOptimize(items);
}

void Tick(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = playingWorkspace();
    workspace->hoverHelpVisible = true;
    double seconds = 0.0;
    for (auto _ : state)
    {
        seconds += 0.05;
        workspace->engine.seek(seconds);
        workspace->timerCallback();
    }
    if (!workspace->engine.isPlaying())
        state.SkipWithError("the song stopped");
}

BENCHMARK(NoteEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(MainMenus)->Unit(benchmark::kMicrosecond);
BENCHMARK(Refresh)->Unit(benchmark::kMillisecond);
BENCHMARK(Tick)->Unit(benchmark::kMicrosecond);

} // namespace
