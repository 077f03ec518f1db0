// The Steps checks of bar navigation: numbered bars, the view range and bar choosers with their
// queued changes, the Overview, row tools that outlive their bar, clicks computed before the
// pattern shrank, following the playhead through a negatively offset clip, and stacked cells.

#include "selfcheck/steps/StepsSmokeTest.h"

#include "selfcheck/support/Expect.h"

#include "document/edits/ClipEdits.h"
#include "document/patterns/PatternBarEdits.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace quillvane::desktop::steps_check
{
namespace
{

using quillvane_test::expect;

// The View chooser id that switches the panel to the Overview, as opposed to ids 1, 4 and 8, which
// choose how many bars one view shows.
constexpr int overviewId = 1'000;

std::int64_t firstColumnTick(const Rack& rack)
{
    // A panel with no columns gives -1, which no expected tick in these checks matches, so an
    // empty panel fails every tick comparison instead of reading past the end.
    return rack.steps.empty() ? -1 : rack.steps.front().tick;
}

std::string sixDecimals(double value)
{
    char text[64];
    // Fixed six-decimal text, so a failure message shows the engine position exactly as reported;
    // snprintf truncates at the 64-byte buffer.
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

void checkBarNavigation(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    openStepsFixture(workspace, eightBarFixture());

    rack.setSize(1'100, 400);
    waitForStepsCallbacks();
    // Id 1 is View 1 bar, delivered asynchronously (2), so the wait below is needed before the bar
    // button is pressed.
    chooseId(rack.viewChooser, 1, 2);
    waitForStepsCallbacks();
    // barButtons is zero-based, so index 7 is numbered Bar 8; its first column is 7 × 3,840 =
    // 26,880 ticks, and the bar chooser's one-based id is 8.
    pressStepsControl(rack, rack.barButtons[7]);
    expect(rack.focusedBar == 7 && rack.pageStartBar() == 7 && firstColumnTick(rack) == 26'880 &&
               rack.barChooser.getSelectedId() == 8,
           "View 1 bar / numbered Bar 8 did not display the eighth source bar.");

    writeStepsReviewImage(rack, "steps-bar8.png");
    // The centre is rounded to whole pixels so the check proves that a real integer-pixel pointer
    // still lands on row 0, column 12; with 240-tick steps that column of Bar 8 is 26,880 + 12 ×
    // 240 = 29,760, the fixture's last kick.
    const auto point = visibleCellCentre(rack, 0, 12).roundToInt().toFloat();
    const auto hit = rack.stepAt(point);
    expect(hit.has_value() && hit->first == 36 && hit->second == 12,
           "Bar 8's visible hit has no usable integer-pixel pointer target.");
    clickAt(rack, point);
    waitForStepsCallbacks();
    // The click must toggle off the kick at 29,760 and leave the Bar 1 kick at tick 0 in place.
    expect(!hitAt(rack, 29'760) && hitAt(rack, 0),
           "Clicking Bar 8 changed Bar 1 or failed to toggle the visible Bar 8 hit.");

    toolbarUndo(workspace);
    waitForStepsCallbacks();
    // The switch to View 8 bars is synchronous and showBar(7) is called while it is in effect, so
    // the later switch back to one bar must keep bar 7 rather than fall back to bar 1.
    chooseId(rack.viewChooser, 8, 1);
    rack.showBar(7, true);
    chooseId(rack.viewChooser, 1, 2);
    waitForStepsCallbacks();
    expect(rack.focusedBar == 7 && firstColumnTick(rack) == 26'880,
           "Changing View 8 bars to View 1 bar lost the selected eighth bar.");

    // The bar change is queued asynchronously and a rebuild runs before the queue is pumped; the
    // check requires the queued Bar 2 (index 1, tick 3,840) to survive that rebuild.
    chooseId(rack.barChooser, 2, 2);
    rack.rebuild();
    waitForStepsCallbacks();
    expect(rack.focusedBar == 1 && firstColumnTick(rack) == 3'840,
           "A panel refresh swallowed the user's queued bar selection.");

    rack.showBar(0, true);
    const Song before = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    // stepCellCentre scrolls the kick row and column 0 into view; dragging upward 10 pixels from
    // the press starts a velocity gesture, which must show a draft pattern without committing it.
    const auto press = stepCellCentre(rack, 36, 0);
    const auto dragged = press.translated(0.0f, -10.0f);
    mouseDownAt(rack, press);
    mouseDragTo(rack, press, dragged);
    expect(rack.draft.has_value() && rack.gestureContext.has_value() &&
               rack.currentPattern() == &*rack.draft && songOf(workspace) == before,
           "The pending-bar regression did not create a real, unpublished velocity preview.");

    // Follow playhead is set quietly so the check can show that choosing a bar turns it off again.
    rack.followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    // No wait comes between this rebuild and the check below, so the queued Bar 8 must already be
    // applied, and the pending velocity draft and gesture must already be dropped, without
    // touching the song or Undo.
    chooseId(rack.barChooser, 8, 2);
    rack.rebuild();
    expect(!rack.draft.has_value() && !rack.gestureContext.has_value() && !rack.editInProgress() &&
               rack.currentPattern() == &focusedPattern(workspace) && rack.focusedBar == 7 &&
               firstColumnTick(rack) == 26'880 && !rack.followPlayheadToggle.getToggleState() &&
               songOf(workspace) == before && undoCount(workspace) == undo,
           "A queued bar selection kept a stale velocity source, published its preview or selected the wrong "
           "bar.");

    // The mouse is still down from the canceled gesture; releasing it must not revive the draft or
    // commit anything.
    mouseUpAt(rack, press, dragged);
    waitForStepsCallbacks();
    expect(!rack.draft.has_value() && rack.focusedBar == 7 && songOf(workspace) == before &&
               undoCount(workspace) == undo,
           "Releasing a canceled velocity gesture after queued navigation changed the project.");

    // Four bars in a 600 × 350 panel is the tightest layout checked; steps must stay at least 18
    // pixels wide.
    chooseId(rack.viewChooser, 4, 1);
    rack.setSize(600, 350);
    expect(rack.stepWidth >= 18.0f, "Steps compressed editable hits below a usable eighteen-pixel width.");

    writeStepsReviewImage(rack, "steps-small-edit-range.png");
    rack.setSize(1'100, 400);
    chooseId(rack.viewChooser, 8, 1);
    rack.showBar(0, true);
    pressStepsControl(rack, rack.barButtons[7]);
    // Eight bars of 16 steps give at least 128 columns; Bar 8's columns 112 to 127 (7 × 16 = 112)
    // must lie inside the grid after its button is pressed.
    expect(rack.stepCount() > 127 &&
               rack.stepBounds(0, 112).getX() >= static_cast<float>(rack.gridArea.getX()) &&
               static_cast<float>(rack.gridArea.getRight()) >= rack.stepBounds(0, 127).getRight(),
           "Numbered Bar 8 remained off-screen in a multi-bar editing range.");

    const Song beforeOverview = songOf(workspace);
    const std::size_t undoBeforeOverview = undoCount(workspace);
    chooseId(rack.viewChooser, overviewId, 1);
    writeStepsReviewImage(rack, "steps-overview.png");
    // Column 120 lies in Bar 8 (120 / 16 = 7), so an Overview click there must open that bar in
    // View 1 bar and leave the song and Undo untouched.
    clickAt(rack, visibleCellCentre(rack, 0, 120).roundToInt().toFloat());
    waitForStepsCallbacks();
    expect(!rack.overview && rack.barsPerView == 1 && rack.focusedBar == 7 &&
               firstColumnTick(rack) == 26'880 && songOf(workspace) == beforeOverview &&
               undoCount(workspace) == undoBeforeOverview,
           "Overview navigation changed a hit or opened the wrong source bar.");

    // rowToolAction returns a callable bound to the current bar and selected row; an empty one
    // means the tools are unavailable.
    auto rowTools = rack.rowToolAction();
    expect(static_cast<bool>(rowTools), "Editable row tools are unavailable.");
    const std::size_t undoBeforeFill = undoCount(workspace);
    rowTools(4);
    // Filling every fourth step puts hits 4 × 240 = 960 ticks apart, at 26,880, 27,840, 28,800 and
    // 29,760.
    for (int beat = 0; beat < 4; ++beat)
        expect(hitAt(rack, 26'880 + beat * 960, rack.selectedRow),
               "Fill every four steps missed a beat in the selected bar.");
    expect(undoCount(workspace) == undoBeforeFill + 1 && hitAt(rack, 0),
           "Row fill changed another bar or used multiple Undo entries.");
    toolbarUndo(workspace);
    waitForStepsCallbacks();
    expect(songOf(workspace) == beforeOverview, "Undo did not restore the row fill exactly.");

    // The action is taken while Bar 8 is shown and then called after navigating to Bar 1; it must
    // not act on the bar now shown, and an empty action is simply skipped.
    rowTools = rack.rowToolAction();
    rack.showBar(0, true);
    if (rowTools)
        rowTools(8);
    expect(songOf(workspace) == beforeOverview, "A stale row menu cleared another bar.");

    rack.showBar(7, true);
    // Recorded before the pattern is cut to one bar, so the click further down uses geometry that
    // no longer matches the panel.
    const auto remembered = visibleCellCentre(rack, 0, 12);
    {
        Song shortened = songOf(workspace);
        const MidiPattern& source = shortened.patterns.front();
        // 3,840 ticks is one bar, so the pattern keeps only Bar 1; the shortened notes,
        // controllers and length are committed as an ordinary edit outside the panel.
        const MidiPattern cut = resizePattern(source, 3'840);
        replacePatternContent(
            shortened, source.id, source.revision, std::vector<Note>(cut.notes.begin(), cut.notes.end()),
            std::vector<ControllerEvent>(cut.controllers.begin(), cut.controllers.end()), cut.length);
        const EditContext context = workspace.documentSession.captureEditContext({}, false);
        workspace.documentSession.commitEdit(std::move(shortened), context, "Shorten outside Steps");
    }
    const Song afterShortening = songOf(workspace);
    const std::size_t undoAfterShortening = undoCount(workspace);
    // clickAt does not wait; the panel must already have refreshed to a single bar and must not
    // turn the stale point into an edit.
    clickAt(rack, remembered);
    expect(songOf(workspace) == afterShortening && undoCount(workspace) == undoAfterShortening &&
               rack.focusedBar == 0 && rack.bars.size() == 1,
           "Stale bar geometry changed the shortened source or failed to refresh.");
}

void checkNegativeOffsetFollow(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    Song song = eightBarFixture();
    {
        auto clips = song.tracks.front().midiClips.asVector();
        // A looping clip starting 3,840 ticks before its source; the expected bar 7 follows from
        // -3,840 wrapping around the 30,720-tick source to 26,880.
        clips.front().sourceOffset = -3'840;
        clips.front().loop = true;
        song.tracks.front().midiClips = std::move(clips);
    }
    openExpanded(workspace, std::move(song));

    // Follow works only on a showing panel, so the Workspace is sized, put on the desktop and made
    // visible with the Steps panel (5) selected.
    workspace.showStartPage(false);
    workspace.setEditorPanel(5);
    workspace.setSize(1'100, 700);
    workspace.resized();
    workspace.addToDesktop(0);
    workspace.setVisible(true);
    workspace.patternPlayback = false;

    workspace.engine.loadSong(songOf(workspace), false, 8'000.0);
    rack.followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    workspace.engine.play();
    rack.followPlayhead();
    // The error carries the panel and engine state, so a failure here can be told apart from a
    // panel that never became visible or an engine that did not start.
    if (rack.playingBar != 7 || rack.playingStep != 0 || rack.focusedBar != 7)
        throw std::runtime_error("Negative offset follow: bar=" + std::to_string(rack.playingBar) +
                                 " step=" + std::to_string(rack.playingStep) +
                                 " page=" + std::to_string(rack.focusedBar) +
                                 " showing=" + (rack.isShowing() ? "1" : "0") +
                                 " playing=" + (workspace.engine.isPlaying() ? "1" : "0") +
                                 " counting=" + (workspace.engine.isCountingIn() ? "1" : "0") +
                                 " position=" + sixDecimals(workspace.engine.positionSeconds()));
    // The engine is stopped and unloaded and the window is taken off the desktop, so later
    // sections do not start with playback running.
    workspace.engine.stopAndRewind();
    workspace.engine.unload();
    workspace.removeFromDesktop();
}

Song stackedFixture(bool firstLocked, int firstVelocity, int secondVelocity, float firstChance,
                    float secondChance)
{
    Song song = eightBarFixture();
    // Two kicks share the step at tick 0 with different lengths, and the snare starts at 120, half
    // a 240-tick step, so it lies off the grid.
    Note first = fixtureNote(0, 240, 36, firstVelocity);
    first.locked = firstLocked;
    first.probability = firstChance;
    Note second = fixtureNote(0, 120, 36, secondVelocity);
    second.probability = secondChance;
    const Note snare = fixtureNote(120, 120, 38, 90);
    song.patterns.front().notes = std::vector<Note> { first, second, snare };
    finishFixture(song);
    return song;
}

void checkStackedCells(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    const Song fixture = stackedFixture(false, 80, 100, 1.0f, 1.0f);
    openStepsFixture(workspace, fixture);
    // Exactly the snare at tick 120 must be counted as off-grid.
    expect(rack.hits.offGridCount == 1,
           "Imported half-grid notes disappeared without an off-grid indication.");

    clickStepCell(rack, 36, 0);
    // Toggling the stacked kick cell removes both kicks; the single note left is the off-grid
    // snare.
    expect(!hitAt(rack, 0) && focusedPattern(workspace).notes.size() == 1,
           "Toggling a stacked cell left a hidden hit or removed an off-grid note.");
    toolbarUndo(workspace);
    waitForStepsCallbacks();
    expect(songOf(workspace) == fixture, "Stacked-cell Undo did not preserve all source events.");

    const Song locked = stackedFixture(true, 80, 100, 1.0f, 1.0f);
    // With one of the two stacked kicks locked, the click must change nothing and add no Undo
    // entry to the freshly opened document.
    openStepsFixture(workspace, locked);
    clickStepCell(rack, 36, 0);
    expect(songOf(workspace) == locked && undoCount(workspace) == 0,
           "A partially locked stacked cell was partially erased.");

    const auto kickCell = [&rack]
    {
        const auto row = std::find(rack.rows.begin(), rack.rows.end(), 36);
        expect(row != rack.rows.end(), "The stacked-note overview fixture lost its kick row.");
        // Cell arrays are row-major, so column 0 of the kick row is its row index times the column
        // count.
        return static_cast<std::size_t>(row - rack.rows.begin()) * rack.steps.size();
    };
    openStepsFixture(workspace, stackedFixture(true, 115, 120, 1.0f, 0.0f));
    std::size_t cell = kickCell();
    // The second kick has chance 0: the cell still counts two notes and shows the louder velocity
    // 120, but its audible velocity is the first kick's 115.
    expect(rack.hits.cellCount[cell] == 2 && rack.hits.cellVelocity[cell] == 120 &&
               rack.hits.cellAudibleVelocity[cell] == 115,
           "A silent stacked note hid an audible hit or its velocity from the overview.");

    openStepsFixture(workspace, stackedFixture(true, 115, 120, 0.0f, 0.0f));
    cell = kickCell();
    // With both chances 0 the cell keeps its shown velocity but reports audible velocity 0.
    expect(rack.hits.cellVelocity[cell] == 120 && rack.hits.cellAudibleVelocity[cell] == 0,
           "The overview reported a fully silent stacked cell as audible.");
}

} // namespace

void runStepsNavigationChecks(Rack& rack)
{
    // Each section opens its own fixture, and the negative-offset check is the only one that
    // starts playback and puts the Workspace on the desktop, removing both before it returns.
    checkBarNavigation(rack);
    checkNegativeOffsetFollow(rack);
    checkStackedCells(rack);
}

} // namespace quillvane::desktop::steps_check
