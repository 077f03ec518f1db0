// What the toolbar costs the message thread on a Workspace holding the largest song the engine
// streams (64 tracks, 200,000 notes, 400,000 controller events). TempoBoxChange: a tempo typed in
// the tempo box, from the box's change to the return to the message loop; the edit itself runs
// on the job thread, and the wait for it is not timed (goal: at most 5 ms). HoverHelpStep: the
// hover help's part of one tick with the pointer resting on a toolbar button: the target lookup
// and the readout given the texts it already shows (goal: at most 0.5 ms, 1 % of the 50 ms tick).
#include "workspace/core/HoverHelpTarget.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/dock/HoverHelpReadout.h"

#include "document/model/Song.h"
#include "engine/InstalledSongRules.h"
#include "support/StreamingSong.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace
{

using quillvane::Song;
using quillvane::desktop::Workspace;

void installRealRules()
{
    static const bool installed =
        (quillvane::installSongRules(std::make_shared<quillvane::InstalledSongRules>()), true);
    (void)installed;
}

std::unique_ptr<Workspace> largeSongWorkspace()
{
    auto workspace = std::make_unique<Workspace>(true);
    Song song = quillvane::bench::streamingSong(64, 200'000, 400'000);
    song.title = "Largest song";
    song.tempos = { quillvane::TempoPoint {} };
    song.tempoMode = quillvane::TempoMode::fixed;
    song.settings.tempo = 120.0;
    workspace->documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
    workspace->refresh();
    return workspace;
}

void TempoBoxChange(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = largeSongWorkspace();
    int typed = 0;
    for (auto _ : state)
    {
        // Two tempos by turns, so that each one differs from the song's.
        workspace->tempoChooser.setText(typed++ % 2 == 0 ? "121.5" : "97", juce::sendNotificationSync);
        state.PauseTiming();
        const bool started = workspace->jobRunning.load();
        quillvane::desktop::waitForWorkspaceJob(*workspace);
        if (!started)
            state.SkipWithError("the tempo box started no edit");
        state.ResumeTiming();
    }
    if (workspace->documentSession.song().settings.tempo != (typed % 2 == 0 ? 97.0 : 121.5))
        state.SkipWithError("the last tempo did not arrive");
}

void HoverHelpStep(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = largeSongWorkspace();
    workspace->hoverHelpVisible = true;
    workspace->showStartPage(false);
    workspace->resized();
    std::array<const juce::Component*, 8> panels {};
    std::transform(workspace->dockPanels.begin(), workspace->dockPanels.end(), panels.begin(),
                   [](const auto& panel) -> const juce::Component* { return panel.get(); });
    juce::Component* underMouse = &workspace->moveToolButton;
    const auto mouse = underMouse->getScreenBounds().getCentre().toFloat();
    for (auto _ : state)
    {
        juce::Component* candidate =
            quillvane::desktop::hoverHelpCandidate(nullptr, underMouse, mouse, workspace->lastHelpFocus,
                                                   workspace->lastHelpMouse, workspace->helpFollowsFocus);
        if (const auto help = quillvane::desktop::hoverHelpFor(candidate, *workspace, panels,
                                                               workspace->hoverHelpReadout.get()))
            workspace->hoverHelpReadout->setHelp(help->title, help->text);
    }
    if (!workspace->hoverHelpReadout->helpText().startsWith("Move (2 / V)"))
        state.SkipWithError("the readout does not explain the Move button");
}

BENCHMARK(TempoBoxChange)->Unit(benchmark::kMillisecond);
BENCHMARK(HoverHelpStep)->Unit(benchmark::kMicrosecond);

} // namespace
