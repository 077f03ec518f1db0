// The Steps producer check, second half, on the beat the first half programmed: the bar
// shortcuts through the window's real key path, keyboard focus inside the editor, the step
// context menu and its stale uses, the Piano and Sound hand-overs, the shown rows, row audition,
// solo and mute, the two-bar, overview and floating layouts, then saving, reopening, rendering
// and the WAV file. It ends with the check's pass line.

#include "selfcheck/steps/ProducerWorkflow.h"

#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/harness/RunFolder.h"
#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "delivery/FileRenderSink.h"
#include "engine/ArrangementEngine.h"
#include "engine/AudioRenderSink.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop::producer_check
{

using quillvane_test::expect;

namespace
{

constexpr int pianoPanelIndex = 1;
constexpr int stepsPanelIndex = 5;
constexpr int overviewId = 1'000;
constexpr std::int64_t editingGridTicks = 240;
constexpr std::int64_t barTicks = 3'840;
constexpr double producerSampleRate = 44'100.0;
// Shared failure text for every rack shortcut that the window's key path reports as unhandled.
const std::string unhandledShortcut = "The focused rack did not handle its advertised producer shortcut.";

juce::ModifierKeys shiftModifier()
{
    return juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
}

// Looks up the hit at this tick and pitch on the 240-tick grid and returns its index. Any
// exception from the lookup becomes -1, so callers can test for a missing hit with `< 0` instead
// of catching.
std::int64_t stepNoteIndex(const MidiPattern& pattern, std::int64_t tick, int pitch)
{
    try
    {
        return pattern.findStepNote(tick, pitch, editingGridTicks);
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

// `bar` is zero-based. Bar 1 covers ticks 3,840 up to but not including 7,680. A note is counted
// by its start alone, so a note that runs past the bar end still belongs to the bar it starts in.
int notesInBar(const MidiPattern& pattern, int bar)
{
    const std::int64_t from = bar * barTicks;
    int count = 0;
    for (const Note& note : pattern.notes)
        if (note.start >= from && note.start < from + barTicks)
            ++count;
    return count;
}

// Ctrl plus the letter, handed to the window peer, which gives it to the focused component and
// up its parents.
bool sendCtrlKey(Producer& producer, char letter)
{
    // Without a peer the rack is not on screen, so there is no window to route the key through.
    // Returning false lets the caller's expect report the shortcut as unhandled.
    juce::ComponentPeer* peer = producer.rack.getPeer();
    if (peer == nullptr)
        return false;
    // `commandModifier` is Ctrl on Windows and Linux and Cmd on macOS in JUCE. The peer's key
    // handling starts at the focused component, so the result shows whether something on that
    // focus chain consumed the key.
    return peer->handleKeyPress(
        juce::KeyPress(letter, juce::ModifierKeys(juce::ModifierKeys::commandModifier), 0));
}

void pressRackShortcut(Producer& producer, char letter)
{
    // Focus must be on the rack itself. Otherwise the key would start at some other component and
    // the check would not exercise the rack's own handler.
    requireProducerFocus(producer, producer.rack, "Steps rack shortcut");
    expect(sendCtrlKey(producer, letter), unhandledShortcut);
    waitForStepsCallbackMarker(producer.workspace);
}

void undoProducer(Producer& producer)
{
    // Undo goes through a real hit-tested click on the Workspace's Undo button, not a direct call,
    // so the button must be visible and uncovered.
    clickControlCentre(producer, producer.workspace.undoButton);
}

void chooseSync(Producer& producer, juce::ComboBox& chooser, int id)
{
    // Synchronous notification runs the chooser's change handler inside this call. The marker wait
    // then drains anything that handler queued.
    chooser.setSelectedId(id, juce::sendNotificationSync);
    waitForStepsCallbackMarker(producer.workspace);
}

void showStepsAgain(Producer& producer)
{
    // The Steps panel is reselected and rebuilt after Piano or Sound took over the editor area, so
    // that later cell targets are computed from fresh rows and steps.
    producer.workspace.setEditorPanel(stepsPanelIndex);
    producer.rack.rebuild();
    waitForStepsCallbackMarker(producer.workspace);
}

// ---- Phases 3 and 4: bar shortcuts and keyboard focus

void checkShortcuts(Producer& producer, const Song& beat, std::size_t beatUndo)
{
    // Each step below must end with the project equal to `beat` and the Undo count back at
    // `beatUndo`. Later phases compare against the same two values.
    Rack& rack = producer.rack;
    Workspace& workspace = producer.workspace;

    // Bar 1 holds the 13-hit base rhythm. Copying it must fill the clipboard without adding an
    // Undo entry.
    selectSourceBarByButton(producer, 1);
    pressRackShortcut(producer, 'C');
    expect(rack.barClipboard.has_value() && rack.barClipboard->notes.size() == 13 &&
               undoCount(workspace) == beatUndo,
           "Ctrl+C did not copy the selected source bar without editing the project.");

    selectSourceBarByButton(producer, 2);
    pressRackShortcut(producer, 'V');
    // Pasting bar 1's 13 hits over bar 2's 14 leaves 108 - 14 + 13 = 107 notes, and the paste is
    // one Undo entry.
    expect(notesInBar(shownPattern(rack), 1) == 13 && shownPattern(rack).notes.size() == 107 &&
               undoCount(workspace) == beatUndo + 1,
           "Ctrl+V did not replace only the chosen destination bar in one Undo entry.");
    undoProducer(producer);
    expect(songOf(workspace) == beat, "Undo did not restore the variation overwritten by Ctrl+V.");

    // Both letters are expected to duplicate. Each run appends a ninth bar, index 8, holding bar
    // 2's 14 hits, and is then undone so the next letter starts from the same beat.
    for (const char letter : { 'D', 'B' })
    {
        selectSourceBarByButton(producer, 2);
        pressRackShortcut(producer, letter);
        expect(rack.bars.size() == 9 && rack.focusedBar == 8 && notesInBar(shownPattern(rack), 8) == 14 &&
                   undoCount(workspace) == beatUndo + 1,
               "A duplicate shortcut failed to append the selected variation as one complete bar.");
        undoProducer(producer);
        expect(songOf(workspace) == beat && undoCount(workspace) == beatUndo,
               "Undo of a duplicate shortcut did not restore source length, placement and musical content.");
    }

    // A child button with the focus: its Ctrl+C climbs to the editor.
    selectSourceBarByButton(producer, 2);
    // This time the focus sits on a child button, so the key has to climb from that button to the
    // rack.
    requireProducerFocus(producer, rack.nextBarButton, "Next bar child button");
    expect(rack.nextBarButton.hasKeyboardFocus(false) && rack.getPeer() != nullptr,
           "A child rack button could not receive actual keyboard focus.");
    expect(sendCtrlKey(producer, 'C'),
           "A Ctrl+C key event on a child button did not propagate through JUCE to the rack.");
    waitForStepsCallbackMarker(workspace);
    // Bar 2 was selected, so the propagated copy must hold its 14 hits, not bar 1's 13.
    expect(rack.barClipboard.has_value() && rack.barClipboard->notes.size() == 14 &&
               songOf(workspace) == beat && undoCount(workspace) == beatUndo,
           "A child button's propagated Ctrl+C did not copy the current variation without a project edit.");

    // A child text field keeps its own Ctrl+C.
    selectSourceBarByButton(producer, 1);
    // The clipboard is first loaded from bar 1 and then bar 2 is selected. A wrongly taken Ctrl+C
    // would therefore replace the clipboard with a different bar, which the comparison below would
    // notice.
    pressRackShortcut(producer, 'C');
    selectSourceBarByButton(producer, 2);
    const std::optional<PatternBarCopy> probe = rack.barClipboard;
    const juce::String probeSource = rack.clipboardSource;
    // The field lives on the stack. The `Remove` guard detaches it from the rack on any exit,
    // including a failed expect, so the rack never keeps a pointer to a destroyed component.
    juce::TextEditor field;
    field.setBounds(10, 3, 120, 24);
    field.setText("Producer note", false);
    rack.addAndMakeVisible(field);
    struct Remove
    {
        Rack& rack;
        juce::TextEditor& field;
        ~Remove() { rack.removeChildComponent(&field); }
    } const remove { rack, field };
    requireProducerFocus(producer, field, "child text editor");
    expect(field.hasKeyboardFocus(true), "A child text field could not receive actual keyboard focus.");
    // The key is handed straight to the rack's handler while the field has focus. A false return
    // means the rack declined the key and left it to the text field.
    const bool taken =
        rack.keyPressed(juce::KeyPress('C', juce::ModifierKeys(juce::ModifierKeys::commandModifier), 0));
    expect(!taken && rack.barClipboard == probe && rack.clipboardSource == probeSource &&
               songOf(workspace) == beat && undoCount(workspace) == beatUndo,
           "The rack stole Ctrl+C from a child text field or replaced its musical clipboard.");
    // Removing the child a second time here is harmless. Focus is handed back to the rack so later
    // rack shortcuts start from it.
    rack.removeChildComponent(&field);
    rack.grabKeyboardFocus();
}

// ---- Phase 5: the step context menu

std::function<void(int)> contextActionAt(Producer& producer, int pitch, std::int64_t tick)
{
    // A shift-click selects the cell without toggling its hit. The action is then taken from the
    // selection that click made.
    clickProducerTarget(producer, producer.rack, beatCellTarget(producer, pitch, tick), shiftModifier());
    return producer.rack.stepContextAction();
}

void checkContextMenu(Producer& producer, const Song& beat, std::size_t beatUndo)
{
    Rack& rack = producer.rack;
    Workspace& workspace = producer.workspace;

    selectSourceBarByButton(producer, 1);
    // Context actions are driven by id. The check expects id 164 to leave the kick at velocity 64,
    // as a single Undo entry.
    auto velocity = contextActionAt(producer, 36, 0);
    expect(velocity != nullptr, "A selected kick has no context menu actions.");
    velocity(164);
    waitForStepsCallbackMarker(workspace);
    {
        const MidiPattern& pattern = shownPattern(rack);
        const std::int64_t index = stepNoteIndex(pattern, 0, 36);
        expect(index >= 0 && pattern.notes[static_cast<std::size_t>(index)].velocity == 64 &&
                   undoCount(workspace) == beatUndo + 1,
               "The hit context menu failed to set velocity in one Undo entry.");
    }
    undoProducer(producer);
    expect(songOf(workspace) == beat, "Undo of context-menu velocity changed other beat data.");

    auto remove = contextActionAt(producer, 36, 0);
    expect(remove != nullptr, "The kick context menu disappeared after Undo.");
    // Id 7 is expected to delete the selected hit: 108 notes become 107 and the kick at tick 0 is
    // gone.
    remove(7);
    waitForStepsCallbackMarker(workspace);
    expect(stepNoteIndex(shownPattern(rack), 0, 36) < 0 && shownPattern(rack).notes.size() == 107 &&
               undoCount(workspace) == beatUndo + 1,
           "Delete hit from the context menu removed the wrong musical content.");
    undoProducer(producer);
    expect(songOf(workspace) == beat, "Undo did not restore the kick removed by its context menu.");

    // Kept from another bar: does nothing.
    auto kept = contextActionAt(producer, 36, 0);
    // The action captured on bar 1 is invoked only after moving to bar 2. It must notice that its
    // selection is out of date and change nothing.
    selectSourceBarByButton(producer, 2);
    if (kept != nullptr)
        kept(7);
    waitForStepsCallbackMarker(workspace);
    expect(songOf(workspace) == beat && undoCount(workspace) == beatUndo,
           "A context menu from another source bar deleted musical content after navigation.");

    // Kept from a grid that scrolled since: does nothing.
    chooseSync(producer, rack.viewChooser, 8);
    selectSourceBarByButton(producer, 8);
    const juce::Point<float> snare = beatCellTarget(producer, 38, 30'240);
    auto scrolled = contextActionAt(producer, 38, 30'240);
    expect(scrolled != nullptr, "The last-bar snare has no context menu action.");
    const int before = rack.firstVisibleStep;
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    // A shift-wheel over the grid scrolls the columns. The captured menu action now refers to a
    // range that is no longer shown.
    rack.mouseWheelMove(makeSyntheticMouseEvent(rack, snare, snare, shiftModifier()), wheel);
    waitForStepsCallbackMarker(workspace);
    expect(rack.firstVisibleStep != before,
           "The stale-menu check did not actually scroll its visible source range.");
    scrolled(7);
    waitForStepsCallbackMarker(workspace);
    expect(songOf(workspace) == beat && undoCount(workspace) == beatUndo,
           "A context menu deleted a hit after its captured grid scrolled out of date.");
}

// ---- Phase 6: hand-overs and shown rows

struct MixReference
{
    Song song;
    std::string patternId;
    std::string clipId;
    std::size_t undo = 0;
};

// A missing Piano roll counts as a mismatch, not a crash. All three of song, focused pattern and
// selected clip must match the snapshot.
bool sameSelection(const Producer& producer, const MixReference& mix)
{
    const MidiPattern* focused =
        producer.workspace.pianoRoll != nullptr ? producer.workspace.pianoRoll->focusedPattern() : nullptr;
    return songOf(producer.workspace) == mix.song && focused != nullptr && focused->id == mix.patternId &&
           producer.workspace.selectedClipId == mix.clipId;
}

MixReference checkHandOvers(Producer& producer, const Song& beat)
{
    Rack& rack = producer.rack;
    Workspace& workspace = producer.workspace;

    chooseSync(producer, rack.viewChooser, 1);
    selectSourceBarByButton(producer, 1);
    // Selecting the hi-hat first gives Ctrl+P a current drum cell to open in Piano.
    clickProducerTarget(producer, rack, beatCellTarget(producer, 42, 0), shiftModifier());
    const std::string beatPatternId = shownPattern(rack).id;
    pressRackShortcut(producer, 'P');
    {
        const MidiPattern* focused = workspace.pianoRoll->focusedPattern();
        const MidiPattern* expected = nullptr;
        // The expected pattern is looked up by id in the saved beat, so the comparison checks that
        // Piano shows exactly that pattern, unedited.
        for (const auto& pattern : beat.patterns)
            if (pattern.id == beatPatternId)
                expected = &pattern;
        expect(workspace.editorMode == pianoPanelIndex && songOf(workspace) == beat && focused != nullptr &&
                   expected != nullptr && *focused == *expected,
               "Ctrl+P failed to open the same drum pattern in Piano or edited its music.");
    }
    showStepsAgain(producer);

    MixReference mix { songOf(workspace), shownPattern(rack).id, workspace.selectedClipId,
                       undoCount(workspace) };
    clickControlCentre(producer, rack.usedSoundsToggle);
    // With Used sounds on, only the kick, snare and hi-hat rows that hold hits remain, in pitch
    // order.
    expect(rack.rows == std::vector<int> { 36, 38, 42 },
           "Used sounds did not isolate the three programmed drum rows.");
    // Compact and Used sounds are each toggled twice, so both return to their earlier state before
    // the song is compared.
    clickControlCentre(producer, rack.compactToggle);
    clickControlCentre(producer, rack.compactToggle);
    clickControlCentre(producer, rack.usedSoundsToggle);
    expect(songOf(workspace) == mix.song, "Used sounds or Compact changed the musical project.");

    selectSourceBarByButton(producer, 1);
    clickProducerTarget(producer, rack, beatCellTarget(producer, 42, 0), shiftModifier());
    clickControlCentre(producer, rack.soundButton);
    expect(sameSelection(producer, mix),
           "Sound settings lost the current drum pattern or edited the song during navigation.");
    showStepsAgain(producer);

    clickControlCentre(producer, rack.pianoRollButton);
    expect(workspace.editorMode == pianoPanelIndex && sameSelection(producer, mix),
           "The channel rack's Piano button lost the selected drum pattern.");
    showStepsAgain(producer);
    return mix;
}

// ---- Phase 7: audition, solo and mute

const Track& selectedTrackOf(const Workspace& workspace)
{
    const Song& song = songOf(workspace);
    // A negative selected index becomes a huge unsigned value and so fails the bounds check
    // instead of indexing out of range.
    const auto index = static_cast<std::size_t>(workspace.selectedTrackIndex);
    expect(index < song.tracks.size(),
           "Row audition selected another instrument or opened a physical audio device.");
    return song.tracks[index];
}

void checkRowMix(Producer& producer, const MixReference& mix)
{
    Rack& rack = producer.rack;
    Workspace& workspace = producer.workspace;

    // With the live engine disabled and the engine unloaded, the audition can only be observed
    // through the rack's held pitches. The expect also confirms that no device started streaming.
    workspace.liveEngine.disable();
    workspace.engine.unload();
    // The audition reaches the row's sound through the live track only once the Workspace wires
    // the selected track's live input; until then the check holds what the editor itself does.
    rack.audition(42);
    expect(rack.heldAuditionPitches.contains(42) && !workspace.engine.isDeviceStreaming(),
           "Row audition selected another instrument or opened a physical audio device.");

    rack.releaseAuditionNotes();
    workspace.liveEngine.disable();
    workspace.engine.unload();
    constexpr int muteFlag = 0;
    constexpr int soloFlag = 1;
    // The first solo call isolates the snare row and the second on the same row undoes it. Then
    // each of the three rows is muted. These are five of the eight mix edits.
    rack.rowMix(38, soloFlag);
    waitForStepsCallbackMarker(workspace);
    expect(songOf(workspace).isStepRowAudible(selectedTrackOf(workspace), 38) &&
               !songOf(workspace).isStepRowAudible(selectedTrackOf(workspace), 36),
           "Snare solo did not isolate the selected drum sound.");
    rack.rowMix(38, soloFlag);
    waitForStepsCallbackMarker(workspace);
    for (const int pitch : { 36, 38, 42 })
    {
        rack.rowMix(pitch, muteFlag);
        waitForStepsCallbackMarker(workspace);
    }
    // One second (44,100 frames) is rendered offline with every row muted. Every sample on both
    // channels must be exactly zero, and the channel lengths must agree.
    const RenderedAudio silent =
        ArrangementEngine::renderOfflineRangeDefault(songOf(workspace), producerSampleRate, 0, 44'100);
    bool allZero = silent.left.size() == silent.right.size();
    for (std::size_t i = 0; allZero && i < silent.left.size(); ++i)
        allZero = silent.left[i] == 0.0f && silent.right[i] == 0.0f;
    expect(allZero, "Muted drum rows still produced audible samples through the playback graph.");

    // Muting the same three rows again restores them, which brings the total to eight edits. Each
    // edit must add one track revision and one Undo entry.
    for (const int pitch : { 36, 38, 42 })
    {
        rack.rowMix(pitch, muteFlag);
        waitForStepsCallbackMarker(workspace);
    }
    Song restored = songOf(workspace);
    expect(!restored.tracks.empty() &&
               restored.tracks.front().revision == mix.song.tracks.front().revision + 8 &&
               undoCount(workspace) == mix.undo + 8,
           "Row mute/solo operations did not each produce one track revision and Undo entry.");
    // The revision counter is reset to the snapshot value so that the equality below compares only
    // the musical and row state.
    restored.tracks.front().revision = mix.song.tracks.front().revision;
    expect(restored == mix.song,
           "Restoring drum mute/solo changed the original beat or left supplemental row state behind.");
    // Eight Undos step back over the eight mix edits, returning both the song and the Undo count
    // to the snapshot.
    for (int i = 0; i < 8; ++i)
        undoProducer(producer);
    expect(songOf(workspace) == mix.song && undoCount(workspace) == mix.undo,
           "Undo of the row mute/solo checks did not restore the complete original beat.");
    writeProducerImage(workspace, "producer-eight-bar-beat.png");
}

// ---- Phase 8: layouts and the floating window

bool uncoveredIn(juce::Component& top, juce::Component& control)
{
    // The control's centre is hit-tested in top-level coordinates. A hit on one of the control's
    // own children, such as a combo box's inner parts, still counts as uncovered.
    const auto centre = control.getLocalBounds().getCentre();
    juce::Component* hit = top.getComponentAt(top.getLocalPoint(&control, centre));
    return hit == &control || control.isParentOf(hit);
}

void checkLayouts(Producer& producer, const MixReference& mix)
{
    Rack& rack = producer.rack;
    Workspace& workspace = producer.workspace;

    // Used sounds is turned on here so the reviews show only the three programmed rows. It is
    // turned off again at the end of this phase.
    clickControlCentre(producer, rack.usedSoundsToggle);
    chooseSync(producer, rack.viewChooser, 2);
    selectSourceBarByButton(producer, 7);
    // In the two-bar view, selecting bar 7 must show the page that starts at zero-based bar 6,
    // which covers bars 7 and 8.
    expect(rack.rows == std::vector<int> { 36, 38, 42 } && rack.pageStartBar() == 6,
           "The two-bar review did not show the programmed final two bars.");
    writeProducerImage(workspace, "producer-two-bar-variation.png");
    chooseSync(producer, rack.viewChooser, overviewId);
    writeProducerImage(workspace, "producer-eight-bar-overview.png");
    chooseSync(producer, rack.viewChooser, 1);
    selectSourceBarByButton(producer, 8);

    workspace.floatPanel(stepsPanelIndex, true);
    waitForStepsCallbackMarker(workspace);
    DockPanel& panel = *workspace.dockPanels[stepsPanelIndex];
    juce::Component* top = rack.getTopLevelComponent();
    expect(top != nullptr && top != &workspace && dynamic_cast<juce::DocumentWindow*>(top) != nullptr &&
               panel.isFloating(),
           "The Steps panel did not move into its own window.");
    // Resizes the floating window to the minimum size these checks require: 600 × 350.
    top->setSize(600, 350);
    waitForStepsCallbackMarker(workspace);

    const std::vector<juce::Component*> controls {
        &rack.previousBarButton,  &rack.barChooser,       &rack.nextBarButton, &rack.viewChooser,
        &rack.compactToggle,      &rack.usedSoundsToggle, &rack.copyBarButton, &rack.pasteBarButton,
        &rack.duplicateBarButton, &rack.clearBarButton,   &rack.soundButton,   &rack.renameRowButton,
        &rack.pianoRollButton,    &rack.applySwingButton
    };
    // Every control must be showing and uncovered at that size. Next bar is excused from being
    // enabled, because bar 8 is the last source bar.
    for (juce::Component* control : controls)
        expect(control->isShowing() && (control == &rack.nextBarButton || control->isEnabled()) &&
                   uncoveredIn(*top, *control),
               "A Steps control is hidden or covered in the minimum floating window.");
    expect(rack.previousBarButton.isEnabled() && !rack.nextBarButton.isEnabled(),
           "The final source bar has incorrect previous/next availability.");
    // A zero row height gives zero visible rows, which fails the expect rather than dividing by
    // zero.
    const int visibleRows = rack.rowHeight > 0 ? rack.gridArea.getHeight() / rack.rowHeight : 0;
    expect(rack.rows.size() > 2 && visibleRows > 2 && rack.stepWidth >= 18.0f,
           "The minimum floating window cannot show and edit the three programmed sounds.");
    writeProducerImage(panel, "producer-floating-600.png");

    workspace.floatPanel(stepsPanelIndex, false);
    // Docking the panel back and expanding the editor restores the layout that the later reopen
    // and bar selection rely on.
    workspace.editorExpanded = true;
    workspace.resized();
    waitForStepsCallbackMarker(workspace);
    clickControlCentre(producer, rack.usedSoundsToggle);
    selectSourceBarByButton(producer, 1);
    expect(songOf(workspace) == mix.song && undoCount(workspace) == mix.undo,
           "Reviewing different layouts or floating Steps changed the beat or its Undo history.");
}

// ---- Phase 9: saving, reopening, rendering and the WAV file

std::filesystem::path fixtureFolder(std::optional<quillvane_test::ScopedDirectory>& guard)
{
    // When this variable is set and not empty, the package and WAV files are written there and
    // kept. Otherwise they go to a fresh temporary folder that the guard removes.
    const char* review = std::getenv("QUILLVANE_REVIEW_OUTPUT");
    std::filesystem::path folder;
    if (review != nullptr && *review != '\0')
        folder = review;
    else
    {
        // `getNonexistentChildFile` picks a name not yet present, so runs never share or overwrite
        // a fixture folder.
        folder = juce::File(temporaryFolderBase().string())
                     .getNonexistentChildFile("Quillvane-Steps-producer", "", false)
                     .getFullPathName()
                     .toStdString();
        // Armed before the folder exists, so that a folder made only in part goes too.
        guard.emplace(folder);
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    expect(!error && std::filesystem::is_directory(folder),
           "Could not create the producer beat fixture directory.");
    return folder;
}

double deliver(Producer& producer, const MixReference& mix)
{
    Rack& rack = producer.rack;
    Workspace& workspace = producer.workspace;
    // The guard lives in this function's scope, so the temporary folder stays until the WAV has
    // been read back below.
    std::optional<quillvane_test::ScopedDirectory> guard;
    const std::filesystem::path folder = fixtureFolder(guard);

    const auto package = folder / "Steps producer beat.plvp";
    // Two round trips are made: save and reopen, then Save As of the reopened song and reopen.
    // Both must equal the snapshot.
    saveProjectPackage(mix.song, package);
    const Song reopened = readProject(package);
    expect(reopened == mix.song,
           "The eight-bar producer beat lost music, IDs, instruments or media when reopened.");
    const auto saveAs = folder / "Steps producer beat - Save As.plvp";
    saveProjectPackage(reopened, saveAs);
    expect(readProject(saveAs) == mix.song, "Save As changed the producer beat.");

    {
        // The package is a folder. Its manifest must start with exactly these 21 bytes:
        // `QUILLVANE_PROJECT 13` followed by a newline.
        std::ifstream manifest(package / "Project.plv", std::ios::binary);
        std::string head(21, '\0');
        manifest.read(head.data(), static_cast<std::streamsize>(head.size()));
        expect(manifest.gcount() == 21 && head == "QUILLVANE_PROJECT 13\n",
               "The producer beat was not saved in the shared schema-13 format.");
    }

    // The reopened song is loaded into Steps. Bar 8 must show all 108 hits, including the extra
    // snare at tick 30,240.
    openProducerDrumSource(producer, reopened);
    selectSourceBarByButton(producer, 8);
    expect(shownPattern(rack).notes.size() == 108 && stepNoteIndex(shownPattern(rack), 30'240, 38) >= 0,
           "Reopening the saved beat lost its eighth-bar variation in Steps.");

    const Song& song = songOf(workspace);
    // Tick 30,720 is the end of bar 8. At 120 BPM the expect requires 16 seconds, which is 705,600
    // frames at 44,100 Hz.
    const auto frames =
        static_cast<std::uint64_t>(std::llround(secondsAtTick(song, 30'720) * producerSampleRate));
    const RenderedAudio audio =
        ArrangementEngine::renderOfflineRangeDefault(song, producerSampleRate, 0, frames);
    expect(audio.left.size() == frames && audio.right.size() == frames &&
               std::abs(static_cast<double>(frames) / audio.sampleRate - 16.0) <= 0.00001,
           "The eight-bar 120 BPM beat rendered with an incorrect duration.");

    double peak = 0.0;
    double sum = 0.0;
    std::array<double, 8> barSums {};
    // At 16 seconds for eight bars, each bar lasts 2 seconds, which is 88,200 frames. The sums are
    // per bar and add the squares of both channels.
    constexpr std::uint64_t barFrames = 88'200;
    for (std::uint64_t i = 0; i < frames; ++i)
        for (const float sample : { audio.left[i], audio.right[i] })
        {
            if (!std::isfinite(sample))
                throw std::runtime_error("The producer beat rendered a non-finite sample.");
            const double value = sample;
            peak = std::max(peak, std::abs(value));
            sum += value * value;
            // The bar index is guarded, so frames past the eighth bar are counted in the totals
            // but not in any bar.
            if (const std::uint64_t bar = i / barFrames; bar < barSums.size())
                barSums[bar] += value * value;
        }
    // The mean square is taken over both channels, hence the divisor 2 × frames. The peak must be
    // audible yet no higher than 1.0.
    expect(peak > 0.01 && peak <= 1.0 && sum / (2.0 * static_cast<double>(frames)) > 0.000001,
           "The producer beat rendered silent audio or exceeded the unclipped output range.");
    for (const double barSum : barSums)
        expect(barSum / (2.0 * static_cast<double>(barFrames)) > 0.000001,
               "A saved producer beat bar became silent during playback rendering.");

    const auto wav = folder / "Steps producer beat.wav";
    // The WAV is written as 24-bit PCM and read back through JUCE's basic formats, checking rate,
    // channel count and length.
    writeRenderedAudioWav(audio, wav, WavEncoding::pcm24);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(wav.string())));
    expect(reader != nullptr && reader->sampleRate == producerSampleRate && reader->numChannels == 2 &&
               reader->lengthInSamples == static_cast<juce::int64>(frames),
           "The exported producer WAV is unreadable or has the wrong format or duration.");
    return peak;
}

} // namespace

void runProducerEditing(Producer& producer)
{
    Workspace& workspace = producer.workspace;
    // Every phase starts from this beat and Undo count. The phases must run in this order, because
    // each one expects the previous one to have restored them.
    const Song beat = songOf(workspace);
    const std::size_t beatUndo = undoCount(workspace);

    checkShortcuts(producer, beat, beatUndo);
    checkContextMenu(producer, beat, beatUndo);
    const MixReference mix = checkHandOvers(producer, beat);
    checkRowMix(producer, mix);
    checkLayouts(producer, mix);
    const double peak = deliver(producer, mix);

    // Playback is stopped before reporting, so that nothing from the check keeps running after its
    // pass line is printed.
    workspace.liveEngine.disable();
    workspace.engine.unload();
    std::ostringstream line;
    line
        << "Steps producer workflow passed: all seven editing views and overview; mouse beat entry, "
           "velocity, "
           "row fill, duplicate/copy/paste, used rows, compact layout, Sound/Piano, row mute/solo, schema-13 "
           "Save/Save As, and 16-second stereo WAV. Peak "
        << static_cast<float>(peak)
        << ". Shared Windows UI and offline DSP; hardware input and Windows OS not exercised.";
    printSelfCheckLine(line.str());
}

} // namespace quillvane::desktop::producer_check
