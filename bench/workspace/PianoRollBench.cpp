// What the piano roll, its keys and its velocity lane cost on the message thread with a
// 100,000-note pattern (32 bars): painting a 1,600 x 900 view of the roll (goal 16 ms), a
// selection prune with 50,000 keys (20 ms), the selection summary of the Workspace tick (5 ms), one
// mouseDrag of a move of 10,000 selected notes (8 ms; preview and repaint request only) and the
// release's one commit (200 ms), a lane paint (16 ms) and a keys paint (1 ms).
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"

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
using quillvane::desktop::Workspace;

// Track index selected before the piano roll is asked for its focused pattern; setup throws if
// that track gives it none.
constexpr int keysTrack = 2;
// selectEvery with step 2 selects 50,000 of these notes and with step 10 selects 10,000.
constexpr int noteCount = 100'000;
// 122,880 / 32 = 3,840 ticks a bar.
constexpr std::int64_t patternLength = 122'880; // 32 bars

void installRealRules()
{
    // A function-local static is initialised once, so the rules are installed once per process
    // however many benchmarks call this; the comma operator lets a void call serve as its
    // initialiser.
    static const bool installed =
        (quillvane::installSongRules(std::make_shared<quillvane::InstalledSongRules>()), true);
    (void)installed;
}

// Notes over 32 bars, 48 pitches; every note has an id so selection keys stay valid after edits.
std::unique_ptr<Workspace> workspaceWithLargePattern()
{
    auto workspace = std::make_unique<Workspace>(true);
    workspace->selectedTrackIndex = keysTrack;
    workspace->refresh();
    const quillvane::MidiPattern* pattern = workspace->pianoRoll->focusedPattern();
    if (pattern == nullptr)
        throw std::runtime_error("No pattern is focused.");
    std::vector<Note> notes(noteCount);
    for (int i = 0; i < noteCount; ++i)
    {
        Note& note = notes[static_cast<std::size_t>(i)];
        // Starts wrap modulo 122,640, so a 120-tick note always ends inside the pattern; for
        // example i = 100 gives 122,900 mod 122,640 = 260.
        note.start = (static_cast<std::int64_t>(i) * 1'229) % (patternLength - 240);
        note.length = 120;
        // Pitches cycle through 36..83 and velocities through 40..119.
        note.pitch = 36 + i % 48;
        note.velocity = 40 + i % 80;
        // These ids match the "event:n<i>" keys built by selectEvery and the "n0" lookup in
        // startMove.
        note.id = "n" + std::to_string(i);
    }
    Song song = workspace->documentSession.song();
    // The edit is made on a copy of the session's song against the pattern's current revision, and
    // only takes effect through the commit below.
    quillvane::replacePatternContent(song, pattern->id, pattern->revision, std::move(notes), {},
                                     patternLength);
    workspace->documentSession.commitEdit(std::move(song),
                                          workspace->documentSession.captureEditContext({}, false), "");
    // Refreshing after the commit makes focusedPattern return the 100,000 filled notes used by
    // every benchmark here.
    workspace->refresh();
    // Four bars across 1,600 pixels, as the panel lays the roll out.
    workspace->pianoViewport.setSize(1'612, 900);
    workspace->updateContentSizes();
    // The paint benchmarks read these bounds: the velocity lane is 1,600 x 110 and the keys 60 x
    // 900.
    workspace->velocityLane->setSize(1'600, 110);
    workspace->pianoKeys->setSize(60, 900);
    return workspace;
}

void selectEvery(Workspace& workspace, int step)
{
    auto& roll = *workspace.pianoRoll;
    roll.pruneSelection();
    roll.selectedKeys.clear();
    // With step 2 the keys are n0, n2 … n99998 (50,000); with step 10 they are n0, n10 … n99990
    // (10,000).
    for (int i = 0; i < noteCount; i += step)
        roll.selectedKeys.push_back("event:n" + std::to_string(i));
}

// Builds a single-click left-button event at full pressure, with the component as both target and
// originator, and with event and press times both now; both points are in the component's own
// coordinates.
juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> point, juce::Point<float> pressedAt,
                         juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             point,
             mods,
             1.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             now,
             pressedAt,
             now,
             1,
             false };
}

void paintArea(juce::Component& component, juce::Rectangle<int> area, benchmark::State& state)
{
    // The image is allocated once and never cleared, so each run measures only painting, not
    // allocation.
    juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        // Shifting the origin by the area's position draws that area at the image's top-left, and
        // the clip keeps painting to the area.
        g.setOrigin(-area.getPosition());
        g.reduceClipRegion(area);
        component.paint(g);
    }
}

void PaintRollView(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    // Half the notes are selected, so the painted view holds both selected and unselected notes.
    selectEvery(*workspace, 2);
    // The middle of the keyboard, a few bars in.
    paintArea(*workspace->pianoRoll, { 1'600, 8 * 30, 1'600, 900 }, state);
}
BENCHMARK(PaintRollView)->Unit(benchmark::kMillisecond);

void PruneFiftyThousandKeys(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    selectEvery(*workspace, 2);
    for (auto _ : state)
        workspace->pianoRoll->pruneSelection();
    // Every selected key names a live note, so a correct prune keeps all 50,000.
    if (workspace->pianoRoll->selectedKeys.size() != noteCount / 2)
        state.SkipWithError("the prune dropped live keys");
}
BENCHMARK(PruneFiftyThousandKeys)->Unit(benchmark::kMillisecond);

void SelectionSummaryTick(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    selectEvery(*workspace, 2);
    // Each call summarises the 50,000 selected keys.
    for (auto _ : state)
        workspace->updatePianoSelectionSummary();
}
BENCHMARK(SelectionSummaryTick)->Unit(benchmark::kMillisecond);

// Starts a move of 10,000 selected notes (every tenth) on a selected note.
juce::Point<float> startMove(Workspace& workspace)
{
    // Every tenth note is selected, n0 among them, so the press below lands on a selected note.
    selectEvery(workspace, 10);
    workspace.setPianoTool(1);
    auto& roll = *workspace.pianoRoll;
    std::size_t index = 0;
    // n0 is found by its id.
    for (; index < roll.focusedPattern()->notes.size(); ++index)
        if (roll.focusedPattern()->notes[index].id == "n0")
            break;
    const auto bounds = roll.noteBounds(roll.focusedPattern()->notes[index]);
    // The press sits one pixel inside the note's left edge, at its vertical centre.
    const juce::Point<float> press { bounds.getX() + 1.0f, bounds.getCentreY() };
    roll.mouseDown(mouseAt(roll, press, press, juce::ModifierKeys::leftButtonModifier));
    // Later drags and the release rely on an active gesture, so setup fails here if the press
    // started none.
    if (!roll.gestureActive)
        throw std::runtime_error("The move did not start.");
    return press;
}

void MoveDragStep(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    const auto press = startMove(*workspace);
    const std::size_t steps = workspace->documentSession.undoStepCount();
    float offset = 20.0f;
    for (auto _ : state)
    {
        // Each drag is 16 pixels up from the press and to the right by the current offset,
        // measured from the same press.
        workspace->pianoRoll->mouseDrag(mouseAt(*workspace->pianoRoll, press.translated(offset, -16.0f),
                                                press, juce::ModifierKeys::leftButtonModifier));
        // Offsets run 20, 45 … 220, then back to 20, so consecutive drags never land on the same
        // point.
        offset = offset > 200.0f ? 20.0f : offset + 25.0f;
    }
    // A drag only previews, so the undo count must not change.
    if (workspace->documentSession.undoStepCount() != steps)
        state.SkipWithError("a drag committed");
}
BENCHMARK(MoveDragStep)->Unit(benchmark::kMillisecond);

void MoveRelease(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each run starts a new move from the state the previous release committed, with setup
        // kept outside the timing.
        const auto press = startMove(*workspace);
        const auto to = press.translated(60.0f, -16.0f);
        workspace->pianoRoll->mouseDrag(
            mouseAt(*workspace->pianoRoll, to, press, juce::ModifierKeys::leftButtonModifier));
        const auto revision = workspace->pianoRoll->focusedPattern()->revision;
        // The release only has something to commit if the drag left the gesture active with a
        // preview that differs from the original.
        if (!workspace->pianoRoll->gestureActive ||
            workspace->pianoRoll->gesturePreview == workspace->pianoRoll->gestureOriginal)
        {
            state.SkipWithError(workspace->pianoRoll->gestureActive ? "the drag moved nothing"
                                                                    : "the drag ended the move");
            break;
        }
        state.ResumeTiming();
        // Only the release is timed; it is sent with no buttons held.
        workspace->pianoRoll->mouseUp(mouseAt(*workspace->pianoRoll, to, press, {}));
        // The undo history keeps a bounded size, so the pattern's revision tells the commit.
        if (workspace->pianoRoll->focusedPattern()->revision != revision + 1)
        {
            state.SkipWithError(
                ("the release did not commit one step: " + workspace->statusLine.getText().toStdString())
                    .c_str());
            break;
        }
    }
}
// A fixed count of ten, since every run commits one more move to the pattern.
BENCHMARK(MoveRelease)->Unit(benchmark::kMillisecond)->Iterations(10);

void PaintVelocityLane(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    selectEvery(*workspace, 2);
    // The whole 1,600 x 110 lane is painted with half the notes selected.
    paintArea(*workspace->velocityLane, workspace->velocityLane->getLocalBounds(), state);
}
BENCHMARK(PaintVelocityLane)->Unit(benchmark::kMillisecond);

void PaintKeys(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = workspaceWithLargePattern();
    paintArea(*workspace->pianoKeys, workspace->pianoKeys->getLocalBounds(), state);
}
// Microseconds, because the goal for the keys is 1 ms.
BENCHMARK(PaintKeys)->Unit(benchmark::kMicrosecond);

} // namespace
