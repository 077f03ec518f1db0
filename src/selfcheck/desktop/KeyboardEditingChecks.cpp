// The keyboard and editing tool check, first half of the keyboard, copying and monitoring check:
// the Piano roll's shortcuts (also in the form that carries Ctrl+letter's control character),
// its tools, their buttons and cursors, drawing and erasing as single Undo steps that spare
// locked notes; the track height edge, its drag, limits and reset; the clip cursors of the
// timeline's tools. The workspace then goes on to the track deletion and monitoring phases.

#include "selfcheck/desktop/KeyboardEditingChecks.h"
#include "selfcheck/desktop/FixtureNotes.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "engine/live/LiveEngine.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/EditingCursors.h"
#include "workspace/timeline/Timeline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// The editor panel the checks open before using the Piano roll.
constexpr int pianoPanelIndex = 1;
// Longest wait for the workspace's job, in milliseconds, before waitForFeedbackWorker throws.
constexpr std::uint32_t workerLimitMs = 10'000;
// Indices passed to cachedEditingCursor for the cursors the checks compare against.
constexpr int pencilCursor = 0;
constexpr int eraserCursor = 1;
constexpr int scissorsCursor = 2;
constexpr int fadeCursor = 3;

// Modifier sets for the synthetic key and mouse events; ctrlLeft is a Ctrl-held left-button drag.
const juce::ModifierKeys noKeys;
const juce::ModifierKeys ctrlKey(juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys shiftKey(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ctrlLeft(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);

// Notes of the Piano roll's focused pattern; the check fails when there is none. The reference
// points into the live pattern, so callers read it again after each edit.
const std::vector<Note>& notesOf(const Workspace& workspace)
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    expect(pattern != nullptr, "The keyboard check lost its focused pattern.");
    return pattern->notes;
}

juce::Point<float> centreOf(const Workspace& workspace, const Note& note)
{
    return workspace.pianoRoll->noteBounds(note).getCentre();
}

// Selects the first note by selecting inside that note's own bounds.
void selectFirstNote(Workspace& workspace)
{
    workspace.pianoRoll->selectInRect(workspace.pianoRoll->noteBounds(notesOf(workspace).front()), false);
}

// Sends a key to the Piano roll alone, while workspaceKey sends it to the workspace. Both return
// whether the key was handled. `text` carries the typed character, such as the control character
// Windows gives Ctrl+letter.
bool pianoKey(Workspace& workspace, int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar text)
{
    return workspace.pianoRoll->keyPressed(juce::KeyPress(keyCode, modifiers, text));
}

bool workspaceKey(Workspace& workspace, int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar text)
{
    return workspace.keyPressed(juce::KeyPress(keyCode, modifiers, text));
}

void undoByKey(Workspace& workspace)
{
    workspaceKey(workspace, 'Z', ctrlKey, 0);
}

// Synthetic press at `at`. dragTo and releasePianoRoll pass the press point as the down position
// along with the current point, and the release carries no buttons.
void press(Workspace& workspace, juce::Point<float> at, juce::ModifierKeys buttons)
{
    auto& roll = *workspace.pianoRoll;
    roll.mouseDown(makeSyntheticMouseEvent(roll, at, at, buttons));
}

void dragTo(Workspace& workspace, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys buttons)
{
    auto& roll = *workspace.pianoRoll;
    roll.mouseDrag(makeSyntheticMouseEvent(roll, to, from, buttons));
}

void releasePianoRoll(Workspace& workspace, juce::Point<float> from, juce::Point<float> at)
{
    auto& roll = *workspace.pianoRoll;
    roll.mouseUp(makeSyntheticMouseEvent(roll, at, from, noKeys));
}

// The key of the one note that is not among `before` (by id), or empty.
const Note* newNote(const std::vector<Note>& notes, const std::vector<Note>& before)
{
    for (const Note& note : notes)
        if (std::none_of(before.begin(), before.end(),
                         [&note](const Note& old) { return old.id == note.id; }))
            return &note;
    return nullptr;
}

// The selection key depends on the note's index, found from its address, so `note` must be an
// element of the focused pattern's current notes.
bool selectionIsExactly(const Workspace& workspace, const Note& note)
{
    const auto& notes = notesOf(workspace);
    const auto index = static_cast<std::size_t>(&note - notes.data());
    const auto& keys = workspace.pianoRoll->selectedKeys;
    return keys.size() == 1 && keys.front() == workspace.pianoRoll->noteSelectionKey(note, index);
}

// Starts from the three fixture notes with the first selected and the Piano roll as edit target,
// and ends with them restored.
void checkPianoShortcuts(Workspace& workspace)
{
    selectFirstNote(workspace);
    workspace.editTargetIsTimeline = false;
    const std::vector<Note> before = notesOf(workspace);

    // Ctrl+B arrives with text 2, the control character for B. The same holds for D (4), Z (26)
    // and Y (25) below.
    expect(pianoKey(workspace, 'B', ctrlKey, 2) && notesOf(workspace).size() == 4,
           "Windows Ctrl+B control character did not duplicate a selected note.");
    // The copy goes right after its source: C4 at 0, lasting 960 ticks, gives a copy at 960 that
    // is still pitch 60.
    const Note* copy = newNote(notesOf(workspace), before);
    expect(copy != nullptr && copy->start == 960 && copy->pitch == 60,
           "Duplicate did not place an independent note after its source.");
    expect(workspaceKey(workspace, 'Z', ctrlKey, 26) && notesOf(workspace) == before,
           "Windows Ctrl+Z did not restore the notes.");
    expect(workspaceKey(workspace, 'Y', ctrlKey, 25) && notesOf(workspace).size() == 4,
           "Windows Ctrl+Y did not redo duplication.");
    undoByKey(workspace);

    selectFirstNote(workspace);
    expect(pianoKey(workspace, 'D', ctrlKey, 4) && notesOf(workspace).size() == 4,
           "Windows Ctrl+D control character did not duplicate a selected note.");
    expect(workspaceKey(workspace, 'Z', ctrlKey, 26) && notesOf(workspace) == before,
           "Undo after Ctrl+D did not restore the original notes.");

    selectFirstNote(workspace);
    // Shift+Up moves the selection up an octave, C4 (60) to 72, while the locked G4 at index 2
    // stays.
    pianoKey(workspace, juce::KeyPress::upKey, shiftKey, 0);
    expect(notesOf(workspace).front().pitch == 72 && notesOf(workspace).at(2) == before.at(2),
           "Shift+Up failed to transpose or changed a locked note.");
    undoByKey(workspace);

    // Tool 1 is Select, as the Select button check shows.
    workspace.pianoTool = 1;
    const auto c = centreOf(workspace, notesOf(workspace).front());
    // One quarter to the right of the first note's centre and one row up, so the copy should land
    // at tick 960 and pitch 61.
    const juce::Point<float> t(c.x + 960.0f * workspace.pianoRoll->pixelsPerTick,
                               c.y - static_cast<float>(workspace.pianoRoll->rowHeight()));
    press(workspace, c, ctrlLeft);
    dragTo(workspace, c, t, ctrlLeft);
    releasePianoRoll(workspace, c, t);
    expect(notesOf(workspace).size() == 4 && notesOf(workspace).front() == before.front(),
           "Ctrl-drag moved the source note instead of copying it.");
    const Note* moved = newNote(notesOf(workspace), before);
    expect(moved != nullptr && moved->start == 960 && moved->pitch == 61 &&
               selectionIsExactly(workspace, *moved),
           "Ctrl-drag failed to select the moved copy.");
    undoByKey(workspace);

    // A Ctrl press and release without movement must not copy.
    press(workspace, c, ctrlLeft);
    releasePianoRoll(workspace, c, c);
    expect(notesOf(workspace) == before, "Ctrl-click duplicated without a drag.");
}

void checkPianoTools(Workspace& workspace)
{
    auto& roll = *workspace.pianoRoll;
    const std::vector<Note> before = notesOf(workspace);
    const int rowHeight = roll.rowHeight();
    // An empty spot: tick 2,880, where the locked G4 ends, plus 2 pixels, in the middle of row 77.
    // The drawn note below shows that row is pitch 50.
    const juce::Point<float> e(2'880.0f * roll.pixelsPerTick + 2.0f,
                               static_cast<float>(77 * rowHeight + rowHeight / 2));

    // Key 3 selects Erase (tool 3) and D selects Draw (tool 2). Each must also update its button
    // and the cursor over empty grid.
    expect(pianoKey(workspace, '3', noKeys, '3') && workspace.pianoTool == 3 &&
               workspace.pianoEraseButton.getToggleState() && !workspace.pianoDrawButton.getToggleState() &&
               roll.cursorAt(e) == cachedEditingCursor(eraserCursor),
           "Piano key 3 did not switch to Erase, update its button or show the eraser.");

    const Note& first = notesOf(workspace).front();
    const auto firstBounds = roll.noteBounds(first);
    // In Draw, a free note's body shows the move hand, a point 2 pixels inside its right edge
    // shows the resize cursor, and the locked G4 shows the normal cursor.
    expect(pianoKey(workspace, 'D', noKeys, 'd') && workspace.pianoTool == 2 &&
               workspace.pianoDrawButton.getToggleState() &&
               roll.cursorAt(e) == cachedEditingCursor(pencilCursor) &&
               roll.cursorAt(firstBounds.getCentre()) ==
                   juce::MouseCursor(juce::MouseCursor::DraggingHandCursor) &&
               roll.cursorAt({ firstBounds.getRight() - 2.0f, firstBounds.getCentreY() }) ==
                   juce::MouseCursor(juce::MouseCursor::LeftRightResizeCursor) &&
               roll.cursorAt(centreOf(workspace, notesOf(workspace).at(2))) ==
                   juce::MouseCursor(juce::MouseCursor::NormalCursor),
           "Piano D did not switch to Draw, or its pencil, move, resize and locked cursors are wrong.");

    // triggerClick posts the click, so the message loop is pumped before the tool is read.
    workspace.pianoSelectButton.triggerClick();
    waitForFeedbackWorker(workspace);
    expect(workspace.pianoTool == 1 && workspace.pianoSelectButton.getToggleState() &&
               roll.cursorAt(e) == juce::MouseCursor(juce::MouseCursor::NormalCursor),
           "The Select button did not switch the Piano tool.");

    // Dragging one quarter right from the empty spot must draw one 960-tick note at 2,880 and
    // pitch 50. The draw must take one Undo step and leave that note as the only selection.
    workspace.setPianoTool(2);
    std::size_t undo = undoCount(workspace);
    const juce::Point<float> drawnEnd(e.x + 960.0f * roll.pixelsPerTick, e.y);
    press(workspace, e, leftButton);
    dragTo(workspace, e, drawnEnd, leftButton);
    releasePianoRoll(workspace, e, drawnEnd);
    const auto& drawn = notesOf(workspace);
    expect(drawn.size() == before.size() + 1 && drawn.back().start == 2'880 && drawn.back().length == 960 &&
               drawn.back().pitch == 50 && undoCount(workspace) == undo + 1 &&
               selectionIsExactly(workspace, drawn.back()),
           "Draw did not add one selected note whose length follows the drag.");
    undoByKey(workspace);
    expect(notesOf(workspace) == before, "Undo did not remove the drawn note.");

    // A click on empty grid with Erase must add no Undo step.
    workspace.setPianoTool(3);
    undo = undoCount(workspace);
    press(workspace, e, leftButton);
    releasePianoRoll(workspace, e, e);
    expect(undoCount(workspace) == undo && notesOf(workspace) == before,
           "Erasing empty grid added an Undo step or changed notes.");

    const auto firstCentre = centreOf(workspace, before.at(0));
    const auto secondCentre = centreOf(workspace, before.at(1));
    const auto thirdCentre = centreOf(workspace, before.at(2));
    // One drag sweeping across all three notes must erase the two free ones, keep the locked G4
    // and take one Undo step.
    press(workspace, firstCentre, leftButton);
    dragTo(workspace, firstCentre, secondCentre, leftButton);
    dragTo(workspace, firstCentre, thirdCentre, leftButton);
    releasePianoRoll(workspace, firstCentre, thirdCentre);
    expect(notesOf(workspace).size() == 1 && notesOf(workspace).front() == before.at(2) &&
               undoCount(workspace) == undo + 1,
           "An Erase drag missed swept notes, removed a locked note or took more than one Undo step.");
    undoByKey(workspace);
    expect(notesOf(workspace) == before, "Undo did not restore erased notes.");
    // Leaves Select on for the phases that follow.
    workspace.setPianoTool(1);
}

// Checks the row edge between tracks and the timeline's clip cursors, all without changing the
// song.
void checkTrackHeightsAndClipCursors(Workspace& workspace)
{
    const Song copy = workspace.documentSession.song();
    workspace.timelineViewport.setViewPosition(0, 0);
    const int h = workspace.trackHeight;
    auto& timeline = *workspace.timeline;

    // At y = h + 26 row 0's edge is found; at y = h / 2 + 28, inside the clip, no edge is found.
    expect(timeline.trackResizeRowAt(20.0f, static_cast<float>(h + 26)) == 0 &&
               timeline.trackResizeRowAt(20.0f, static_cast<float>(h / 2 + 28)) == -1,
           "The track height edge is missing or covers the clip body.");

    // Starts a height drag on `row` at `from`, moves it to `to`, then clears trackResizing to end
    // it.
    const auto dragEdge = [&workspace](int row, int from, int to)
    {
        workspace.beginTrackHeightDrag(row, from);
        workspace.dragTrackHeight(to);
        workspace.trackResizing = false;
    };
    // Dragging row 0's edge 30 pixels adds 30 to the shared height.
    dragEdge(0, 100, 130);
    expect(workspace.trackHeight == h + 30 &&
               static_cast<int>(workspace.trackHeightSlider.getValue()) == h + 30 &&
               workspace.trackList.getRowHeight() == h + 30 && workspace.documentSession.song() == copy,
           "Dragging a track edge did not resize the tracks, or it changed the song.");
    // Row 1's edge lies below two rows, so its 80 pixels are split over both: h + 30 grows by 40
    // to h + 70.
    dragEdge(1, 100, 180);
    expect(workspace.trackHeight == h + 70, "A lower row's edge did not stay under the pointer.");
    // trackResizing is false now, so a further move must be ignored.
    workspace.dragTrackHeight(900);
    expect(workspace.trackHeight == h + 70, "Track height changed after the drag ended.");
    // A 5,000-pixel drag is clamped at 240.
    dragEdge(0, 0, 5'000);
    expect(workspace.trackHeight == 240, "Track height exceeded its limit.");
    workspace.trackResizing = false;
    // Setting the slider to 48 must set the height to 48 without editing the song.
    workspace.trackHeightSlider.setValue(48.0, juce::sendNotificationSync);
    expect(workspace.trackHeight == 48 && workspace.documentSession.song() == copy,
           "Resetting track height failed or edited the song.");

    // The timeline tool is saved here and put back at the end.
    const int tool = workspace.timelineTool;
    const auto cursorFor = [&workspace, &timeline](int chosen, bool audio, bool locked)
    {
        // Set directly: the Fade tool refuses to be chosen while a MIDI track is selected.
        workspace.timelineTool = chosen;
        return timeline.cursorForClip({ audio, locked });
    };
    const juce::MouseCursor normal(juce::MouseCursor::NormalCursor);
    // Tools 4, 5, 3 and 1 are Split, Erase, Fade and Select, as the failure texts name them. Fade
    // shows its cursor only over audio clips, and Select shows the move hand only over clips that
    // are not locked.
    expect(cursorFor(4, false, false) == cachedEditingCursor(scissorsCursor),
           "Split shows no scissors over a clip.");
    expect(cursorFor(5, false, false) == cachedEditingCursor(eraserCursor),
           "Erase shows no eraser over a clip.");
    expect(cursorFor(3, true, false) == cachedEditingCursor(fadeCursor) &&
               cursorFor(3, false, false) == normal,
           "Fade cursor is wrong for audio or MIDI clips.");
    expect(cursorFor(1, false, false) == juce::MouseCursor(juce::MouseCursor::DraggingHandCursor) &&
               cursorFor(1, false, true) == normal,
           "Select cursor is wrong for movable or locked clips.");
    workspace.timelineTool = tool;
}

} // namespace

// Pumps the message loop in 5 ms slices while the workspace's job runs. The do-while pumps at
// least once even when no job is running, so posted messages are handled. It throws after 10
// seconds.
void waitForFeedbackWorker(Workspace& workspace)
{
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    do
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        if (juce::Time::getMillisecondCounter() - start >= workerLimitMs)
            throw std::runtime_error("Feedback regression worker timed out.");
    } while (workspace.jobRunning.load());
}

// Builds its own workspace showing the Piano roll with the three fixture notes on track 0. The
// shortcut, tool and track-height checks run first, then the deletion and monitoring phases on the
// same workspace. Each check restores the notes by Undo, so the next one starts from the fixtures.
void runTrackDeletionMonitoringChecks()
{
    auto workspace = std::make_unique<Workspace>(true);
    waitForFeedbackWorker(*workspace);
    workspace->showStartPage(false);
    workspace->applyLayoutPreset(0);
    workspace->selectedTrackIndex = 0;
    workspace->showStartPage(false);
    workspace->setEditorPanel(pianoPanelIndex);
    workspace->replacePatternNotes(threeFixtureNotes());

    checkPianoShortcuts(*workspace);
    checkPianoTools(*workspace);
    checkTrackHeightsAndClipCursors(*workspace);
    runTrackDeletionMonitoringPhases(*workspace);

    // Stops the live engine and unloads the engine before the workspace is destroyed at the end of
    // scope.
    workspace->liveEngine.disable();
    workspace->engine.unload();
}

} // namespace quillvane::desktop
