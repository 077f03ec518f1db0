// The last Steps checks: growing a pattern into a locked section (refused, with its warning box)
// or past the arrangement end (one step), the Used sounds filter down to an empty grid, the
// compact layouts at small sizes and Focus Steps, and grids that offer no edits at all.

#include "selfcheck/steps/StepsSmokeTest.h"

#include "selfcheck/support/Expect.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/patterns/PatternBarEdits.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop::steps_check
{
namespace
{

using quillvane_test::expect;

// Formats a rectangle as "x y width height" for the layout failure message.
std::string rectangleText(juce::Rectangle<int> area)
{
    return std::to_string(area.getX()) + " " + std::to_string(area.getY()) + " " +
           std::to_string(area.getWidth()) + " " + std::to_string(area.getHeight());
}

// snprintf with %.6f always writes six decimals. The 64-byte buffer bounds the output, and the
// result is copied into the returned string.
std::string sixDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Counts whole rows that fit in the grid. The row height is clamped to at least 1 to avoid
// dividing by zero, and the result is clamped at 0, so a 100-pixel grid with 24-pixel rows gives
// 4.
int visibleRowCount(const Rack& rack)
{
    return std::max(0, rack.gridArea.getHeight() / std::max(rack.rowHeight, 1));
}

// Empty rectangles never count as overlapping. Only a control with real area can be reported as
// covering the grid or lane.
bool overlaps(juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    return !a.isEmpty() && !b.isEmpty() && a.intersects(b);
}

// Every control a compact layout must keep visible, inside the rack and clear of the grid and
// velocity lane.
std::vector<juce::Component*> layoutControls(Rack& rack)
{
    return {
        &rack.barChooser,           &rack.viewChooser,      &rack.previousBarButton,  &rack.nextBarButton,
        &rack.copyBarButton,        &rack.pasteBarButton,   &rack.duplicateBarButton, &rack.clearBarButton,
        &rack.lengthButton,         &rack.focusStepsButton, &rack.compactToggle,      &rack.usedSoundsToggle,
        &rack.followPlayheadToggle, &rack.velocitySlider,   &rack.swingSlider,        &rack.velocityLabel,
        &rack.swingLabel,           &rack.applySwingButton, &rack.soundButton,        &rack.renameRowButton,
        &rack.pianoRollButton,      &rack.hintLabel
    };
}

// A lost grid or velocity lane throws with a dump of every size and layout setting involved. Each
// control is then checked for clipping and overlap, minimum lane and hint heights are checked, and
// a cell click is hit-tested at the first visible step of row 0.
void checkCompactStepsLayout(Rack& rack)
{
    const Workspace& workspace = rack.workspace;
    const auto bounds = rack.getLocalBounds();
    if (rack.gridArea.getWidth() < 20 || visibleRowCount(rack) < 1 || !bounds.contains(rack.gridArea) ||
        !bounds.contains(rack.velocityLaneArea))
        throw std::runtime_error(
            "A compact Steps layout lost its grid or velocity lane. Workspace=" +
            std::to_string(workspace.getWidth()) + "x" + std::to_string(workspace.getHeight()) +
            "; Steps=" + std::to_string(rack.getWidth()) + "x" + std::to_string(rack.getHeight()) +
            "; grid=" + rectangleText(rack.gridArea) + "; velocity=" + rectangleText(rack.velocityLaneArea) +
            "; toolbar=" + std::to_string(rack.barLaneTop) + "; rowHeight=" + std::to_string(rack.rowHeight) +
            "; visibleRows=" + std::to_string(visibleRowCount(rack)) +
            "; hoverHelp=" + (workspace.hoverHelpVisible ? "1" : "0") +
            "; timelineFraction=" + sixDecimals(workspace.timelineFraction));
    for (juce::Component* control : layoutControls(rack))
    {
        const auto area = control->getBounds();
        expect(control->isVisible() && area.getWidth() > 0 && area.getHeight() > 0 && bounds.contains(area),
               "A compact Steps layout clipped a required bar, edit or footer control.");
        expect(!overlaps(area, rack.gridArea) && !overlaps(area, rack.velocityLaneArea),
               "A compact Steps control covers the grid or velocity lane.");
    }
    expect(rack.velocityLaneArea.getHeight() >= 20 && rack.hintLabel.getHeight() >= 16,
           "A compact Steps layout made velocity editing or feedback unreadable.");
    expect(rack.stepAt(rack.stepBounds(0, rack.firstVisibleStep).getCentre()).has_value(),
           "A compact Steps grid cannot receive a cell click.");
}

// Builds a one-bar pattern of 3,840 ticks with a single kick at tick 0, and sets clip lengths and
// the loop to match. With withSection the song gains a locked section; without it the arrangement
// is one bar long.
Song lockFixture(bool withSection)
{
    Song song = makeDefaultSong("Steps length lock checks", ProjectSettings {});
    MidiPattern& pattern = song.patterns.front();
    pattern.length = 3'840;
    pattern.notes = std::vector<Note> { fixtureNote(0, 240, 36, 100) };
    setFirstClipLengths(song, 3'840);
    song.loopRange = TimelineLoopRange { 0, 3'840 };
    if (withSection)
        song.sections = { Section { "later-locked", "Protected later section", 1, 1, 1, 0.6f, true, -1, 0 } };
    else
        song.arrangementBars = 1;
    finishFixture(song);
    return song;
}

// The focused pattern grown to `length` with a second kick in its second bar, committed as a
// pattern edit that may extend the selected placement.
void growFocusedPattern(Rack& rack, std::int64_t length)
{
    Workspace& workspace = rack.workspace;
    // The resized copy gains a kick at tick 3,840, so the grown length holds real content. The
    // true argument to applyPattern lets the commit extend the selected placement as well.
    MidiPattern grown = resizePattern(focusedPattern(workspace), length);
    grown.notes.push_back(fixtureNote(3'840, 240, 36, 100));
    rack.applyPattern(grown, workspace.documentSession.captureEditContext({}, false), true, "Edit steps");
}

// Counts the modal components currently open, for example alert boxes that have not yet closed.
std::size_t modalCount()
{
    return static_cast<std::size_t>(juce::ModalComponentManager::getInstance()->getNumModalComponents());
}

void checkLengthLock(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    openStepsFixture(workspace, lockFixture(true));
    const Song copyO = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    // 34,560 ticks is nine times the fixture's 3,840. The refusal must leave song and undo count
    // unchanged and name the locked section in the status line.
    growFocusedPattern(rack, 34'560);
    expect(songOf(workspace) == copyO && undoCount(workspace) == undo &&
               workspace.statusLine.getText().containsIgnoreCase("locked section"),
           "Steps length extension entered a locked section or retained partial source/timeline changes.");

    bool seen = false;
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // Pumps events until the alert named "Quillvane" has been seen and closed and no modal
    // remains, or until more than 1,999 ms pass. Unsigned subtraction keeps the elapsed time right
    // if the millisecond counter wraps.
    while (!(seen && modalCount() == 0) && juce::Time::getMillisecondCounter() - start <= 1'999)
    {
        pumpStepsSlice();
        auto& modals = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modals.getNumModalComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*>(modals.getModalComponent(i));
                box != nullptr && box->getName() == "Quillvane")
            {
                seen = true;
                box->exitModalState(0);
                // Closing a box changes the modal list, so the scan stops and restarts on the next
                // pass.
                break;
            }
    }
    expect(seen && modalCount() == 0,
           "The expected locked-section error did not complete its asynchronous dialog lifecycle.");

    openStepsFixture(workspace, lockFixture(false));
    const Song grownFrom = songOf(workspace);
    // 7,680 ticks is two fixture bars. One commit must lengthen the pattern, clip 0 and the
    // arrangement end together, leave two notes, and make a single undo entry.
    growFocusedPattern(rack, 7'680);
    const Track* track = workspace.selectedTrack();
    expect(arrangementEndTick(songOf(workspace)) == 7'680 && track != nullptr && !track->midiClips.empty() &&
               track->midiClips[0].length == 7'680 && track->notes.size() == 2 && undoCount(workspace) == 1,
           "Steps source growth did not extend its arrangement and selected placement atomically.");
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == grownFrom,
           "Undo did not restore source, placement and arrangement bounds together.");
}

// The rack's four per-cell hit tables must all be empty once no rows are shown.
bool noCells(const Rack& rack)
{
    return rack.hits.cellNote.empty() && rack.hits.cellCount.empty() && rack.hits.cellVelocity.empty() &&
           rack.hits.cellAudibleVelocity.empty();
}

void checkUsedSounds(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    openStepsFixture(workspace, unlockedFixture());
    setToggleByHand(rack.usedSoundsToggle, true);
    // The unlocked fixture uses exactly pitches 36, 38 and 42, in that order.
    expect(rack.rows == std::vector<int> { 36, 38, 42 }, "Used sounds omitted or invented pattern pitches.");
    setToggleByHand(rack.usedSoundsToggle, false);
    expect(rack.rows.size() >= 16, "Turning Used sounds off did not restore unused drum rows.");

    {
        Song song = unlockedFixture();
        song.patterns.front().notes = std::vector<Note> { fixtureNote(0, 240, 36, 100) };
        openExpanded(workspace, std::move(song));
    }
    setToggleByHand(rack.usedSoundsToggle, true);
    expect(rack.rows == std::vector<int> { 36 },
           "The last-used-sound fixture did not isolate its single drum row.");

    const Song copyW = songOf(workspace);
    const std::string clipId = workspace.selectedClipId;
    // Clicking step 0 removes the only hit. Used sounds then leaves no rows, while the source, its
    // controllers and the selected clip must remain.
    clickStepCell(rack, 36, 0);
    waitForStepsCallbacks();
    const Song copyE = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    expect(rack.currentPattern() != nullptr && rack.currentPattern()->notes.empty() && rack.rows.empty() &&
               noCells(rack) && !rack.editInProgress() &&
               rack.currentPattern()->controllers == copyW.patterns.front().controllers &&
               workspace.selectedClipId == clipId,
           "Removing the last used hit lost its controllers, source or timeline placement.");
    for (const int code :
         { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey, juce::KeyPress::returnKey })
    {
        // Each key must be reported as handled on the empty grid, yet change neither the song, the
        // undo count nor the selected clip.
        const bool handled = pressStepsKey(rack, code);
        waitForStepsCallbacks();
        expect(handled, "An empty Used sounds grid did not safely consume an editing key.");
        expect(songOf(workspace) == copyE && undoCount(workspace) == undo &&
                   workspace.selectedClipId == clipId,
               "An empty Used sounds editing key deleted the timeline clip or changed hidden content.");
    }
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == copyW && rack.rows == std::vector<int> { 36 },
           "Undo did not restore the final used sound and its complete project.");
    toolbarRedo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == copyE && rack.rows.empty(),
           "Redo did not restore the empty Used sounds filter.");
    setToggleByHand(rack.usedSoundsToggle, false);
    expect(rack.rows.size() >= 16, "An empty Used sounds filter could not restore the available drum rows.");

    // With 240-tick steps, step 3 starts at tick 720. A hit there proves the restored rows edit
    // the original source.
    clickStepCell(rack, 42, 3);
    waitForStepsCallbacks();
    const auto& notes = focusedPattern(workspace).notes;
    expect(std::any_of(notes.begin(), notes.end(),
                       [](const Note& note) { return note.pitch == 42 && note.start == 720; }) &&
               workspace.selectedClipId == clipId && undoCount(workspace) == undo + 1,
           "Turning off an empty Used sounds filter did not permit a new hi-hat on the original source.");
    // Two undos remove the new hi-hat and then restore the removed kick, returning the song to
    // copyW.
    toolbarUndo(workspace);
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == copyW,
           "Undo after recovering an empty Used sounds filter lost the original beat.");
}

void checkCompactLayouts(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    openStepsFixture(workspace, unlockedFixture());
    // At each width the six bar actions are hit-tested at their centres. Each centre must resolve
    // to the control itself, not to something drawn over it.
    for (const int width : { 600, 708, 772 })
    {
        rack.setSize(width, 192);
        rack.rebuild();
        checkCompactStepsLayout(rack);
        for (juce::Component* control : std::vector<juce::Component*> {
                 &rack.copyBarButton, &rack.pasteBarButton, &rack.duplicateBarButton, &rack.clearBarButton,
                 &rack.lengthButton, &rack.focusStepsButton })
        {
            const juce::Point<int> centre =
                control->getPosition() + juce::Point<int>(control->getWidth() / 2, control->getHeight() / 2);
            expect(rack.getComponentAt(centre) == control,
                   "A compact Steps bar action has a covered pointer target.");
        }
    }

    // At each workspace size the Focus Steps button is clicked twice. The first click must expand
    // the editor and hide the browser, and the second must return it to Split view, with the
    // layout checked in each state.
    for (const auto& [width, height] : { std::pair { 960, 600 }, std::pair { 1'024, 640 } })
    {
        workspace.setSize(width, height);
        workspace.applyLayoutPreset(0);
        workspace.setEditorPanel(5);
        workspace.resized();
        rack.rebuild();
        checkCompactStepsLayout(rack);
        rack.focusStepsButton.onClick();
        waitForStepsCallbacks();
        rack.rebuild();
        expect(workspace.editorExpanded && !workspace.browserVisible,
               "Focus Steps did not make the editor use the workspace.");
        checkCompactStepsLayout(rack);
        rack.focusStepsButton.onClick();
        waitForStepsCallbacks();
        rack.rebuild();
        expect(!workspace.editorExpanded, "Steps Split view did not return to the timeline.");
    }

    // The compact toggle is flipped at a taller and then a shorter height. Expanded rows must
    // reach at least 38 pixels while the layout stays intact.
    rack.setSize(600, 350);
    rack.rebuild();
    checkCompactStepsLayout(rack);
    setToggleByHand(rack.compactToggle, false);
    checkCompactStepsLayout(rack);
    expect(rack.rowHeight >= 38, "Expanded Steps rows did not gain readable height.");
    setToggleByHand(rack.compactToggle, true);
    checkCompactStepsLayout(rack);
    rack.setSize(600, 190);
    setToggleByHand(rack.compactToggle, false);
    checkCompactStepsLayout(rack);
}

void checkUnavailableGrids(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    {
        Song song = unlockedFixture();
        // Selecting the audio track with no clip gives Steps no pattern. Every MIDI edit and row
        // control must be disabled.
        const int audioIndex = addAudioTrack(song, "Recorded audio");
        openDirectly(workspace, std::move(song));
        workspace.selectedTrackIndex = audioIndex;
        workspace.selectedClipId.clear();
        workspace.selectedClipIds.clear();
        workspace.refresh();
        rack.rebuild();
    }
    const Song opened = songOf(workspace);
    expect(rack.currentPattern() == nullptr && rack.rows.empty() && !rack.renameRowButton.isEnabled() &&
               !rack.soundButton.isEnabled() && !rack.copyBarButton.isEnabled() &&
               !rack.pasteBarButton.isEnabled() && !rack.lengthButton.isEnabled(),
           "An audio track exposed MIDI Steps edit or row-name controls.");
    // The click is made on the disabled button anyway, by calling its handler directly. It must
    // open no dialog and make no edit.
    rack.renameRowButton.onClick();
    expect(songOf(workspace) == opened && undoCount(workspace) == 0 && modalCount() == 0,
           "A stale Rename row callback opened a MIDI dialog or edited an audio track.");
    // An index of -1 means no track is selected. The row actions must stay disabled and inert.
    workspace.selectedTrackIndex = -1;
    workspace.refresh();
    rack.rebuild();
    rack.renameRowButton.onClick();
    expect(!rack.renameRowButton.isEnabled() && !rack.soundButton.isEnabled() &&
               songOf(workspace) == opened && modalCount() == 0,
           "Steps row actions were unsafe without a selected track.");

    // 5,000 bars of 1/32: more than Steps shows.
    Song longSong = unlockedFixture();
    {
        MidiPattern& pattern = longSong.patterns.front();
        // The end tick and clip lengths match the 600,000-tick pattern, so the song is valid. Only
        // its bar count goes beyond what Steps shows.
        pattern.length = 600'000;
        pattern.meters = { MeterPoint { 0, 1, 32, {} } };
        longSong.arrangementBars = 157;
        longSong.explicitEndTick = 600'000;
        setFirstClipLengths(longSong, 600'000);
        finishFixture(longSong);
    }
    openDirectly(workspace, longSong);
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
    rack.rebuild();
    expect(
        songOf(workspace) == longSong && rack.unavailableMessage.isNotEmpty() && rack.bars.empty() &&
            !rack.canEdit() && !rack.copyBarButton.isEnabled(),
        "A very long valid pattern interrupted refresh, lost musical data, or enabled invalid Steps edits.");
    bool handled = true;
    for (const int code : { juce::KeyPress::leftKey, juce::KeyPress::rightKey, juce::KeyPress::homeKey,
                            juce::KeyPress::endKey, juce::KeyPress::returnKey, juce::KeyPress::deleteKey })
        handled = pressStepsKey(rack, code) && handled;
    expect(handled && songOf(workspace) == longSong,
           "Unavailable Steps grid accepted an edit or unsafe keyboard navigation.");
}

} // namespace

void runStepsLengthLockChecks(Rack& rack)
{
    checkLengthLock(rack);
    checkUsedSounds(rack);
    checkCompactLayouts(rack);
    checkUnavailableGrids(rack);
}

} // namespace quillvane::desktop::steps_check
