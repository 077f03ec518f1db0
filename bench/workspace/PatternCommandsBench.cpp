// What the pattern commands cost on the message thread for a 100,000-note pattern: each run is
// one whole command, the song copied, the notes changed, the commit's checks and its undo step,
// and the views refreshed. Transpose: "Transpose up octave" and "down" in turn (goal: at most
// 200 ms on one core, e.g. under `taskset -c 0`). Quantize: the Quantize button on notes off the
// grid, which are put back between runs outside the timing (goal: the same).
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "document/edits/ClipEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "engine/InstalledSongRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using quillvane::Note;
using quillvane::Song;

constexpr int keysTrack = 2;
constexpr int noteCount = 100'000;
constexpr std::int64_t patternLength = 122'880; // 32 bars

void installRealRules()
{
    static const bool installed =
        (quillvane::installSongRules(std::make_shared<quillvane::InstalledSongRules>()), true);
    (void)installed;
}

// Gives the focused pattern `noteCount` notes over 32 bars, each a little off the sixteenth grid.
void fillFocusedPattern(quillvane::desktop::Workspace& workspace)
{
    const quillvane::MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    if (pattern == nullptr)
        throw std::runtime_error("No pattern is focused.");
    std::vector<Note> notes(noteCount);
    for (int i = 0; i < noteCount; ++i)
    {
        Note& note = notes[static_cast<std::size_t>(i)];
        note.start = (static_cast<std::int64_t>(i) * 1'229) % (patternLength - 240) + 7;
        note.length = 120;
        note.pitch = 36 + i % 48;
        note.velocity = 40 + i % 80;
        note.id = "n" + std::to_string(i);
    }
    Song song = workspace.documentSession.song();
    quillvane::replacePatternContent(song, pattern->id, pattern->revision, std::move(notes), {},
                                     patternLength);
    // The same notes again (a refill after a run that changed nothing) commit nothing, which is fine.
    workspace.documentSession.commitEdit(std::move(song),
                                         workspace.documentSession.captureEditContext({}, false), "");
    workspace.refresh();
}

std::unique_ptr<quillvane::desktop::Workspace> workspaceWithLargePattern()
{
    auto workspace = std::make_unique<quillvane::desktop::Workspace>(true);
    workspace->selectedTrackIndex = keysTrack;
    workspace->refresh();
    fillFocusedPattern(*workspace);
    return workspace;
}

void Transpose(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    const std::size_t steps = workspace->documentSession.undoStepCount();
    int item = 7;
    for (auto _ : state)
    {
        workspace->performPatternMenuItem(item);
        item = item == 7 ? 8 : 7;
    }
    if (workspace->documentSession.undoStepCount() == steps)
        state.SkipWithError("no transpose was committed");
}
BENCHMARK(Transpose)->Unit(benchmark::kMillisecond);

void Quantize(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    workspace->snapTicks = 240;
    for (auto _ : state)
    {
        state.PauseTiming();
        fillFocusedPattern(*workspace);
        const auto revision = workspace->pianoRoll->focusedPattern()->revision;
        state.ResumeTiming();
        workspace->quantizeFocusedPattern();
        if (workspace->pianoRoll->focusedPattern()->revision == revision)
        {
            state.SkipWithError("the quantize was not committed");
            break;
        }
    }
}
BENCHMARK(Quantize)->Unit(benchmark::kMillisecond);

// Selects every other note of the large pattern: 50,000 keys.
void selectHalf(quillvane::desktop::Workspace& workspace)
{
    auto& roll = *workspace.pianoRoll;
    roll.pruneSelection();
    roll.selectedKeys.clear();
    for (int i = 0; i < noteCount; i += 2)
        roll.selectedKeys.push_back("event:n" + std::to_string(i));
}

// The piano roll's Up and Down keys on 50,000 selected notes, in turn: the group transform and
// its commit (goal: at most 200 ms).
void TransposeSelectedNotes(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    selectHalf(*workspace);
    const std::size_t steps = workspace->documentSession.undoStepCount();
    int delta = 1;
    for (auto _ : state)
    {
        workspace->pianoRoll->transformSelection(0, delta, 0, 0);
        delta = -delta;
    }
    if (workspace->documentSession.undoStepCount() == steps)
        state.SkipWithError("no transpose was committed");
}
BENCHMARK(TransposeSelectedNotes)->Unit(benchmark::kMillisecond);

// Pruning 50,000 keys against the 100,000-note pattern, as every command does first (goal: at
// most 20 ms).
void PruneSelection(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    selectHalf(*workspace);
    for (auto _ : state)
        workspace->pianoRoll->pruneSelection();
    if (workspace->pianoRoll->selectedKeys.size() != noteCount / 2)
        state.SkipWithError("the selection did not survive pruning");
}
BENCHMARK(PruneSelection)->Unit(benchmark::kMillisecond);

} // namespace
