// The Steps checks of whole-bar work: the Length menu, Copy, Paste, Duplicate and Clear bar with
// their feedback, row mute and solo through a project save and reload, keyboard editing and
// navigation, a drum row shared through a transposed kit part, mixed meters and wide views.

#include "selfcheck/steps/StepsSmokeTest.h"

#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "document/edits/DrumKitParts.h"
#include "document/generators/DefaultSong.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/StepRows.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"
#include "project/serialization/ProjectSerialization.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop::steps_check
{
namespace
{

using quillvane_test::expect;

constexpr int overviewId = 1'000;

std::vector<Note> notesOf(const MidiPattern& pattern)
{
    return { pattern.notes.begin(), pattern.notes.end() };
}

const Track& selectedTrackOf(const Workspace& workspace)
{
    const Track* track = workspace.selectedTrack();
    expect(track != nullptr, "The Steps fixture lost its selected track.");
    return *track;
}

bool sameNotes(const Workspace& workspace, const Song& copy)
{
    return focusedPattern(workspace).notes == copy.patterns.front().notes;
}

// Runs the Length menu and each bar command against the unlocked fixture. It also leaves that
// workspace open, with its copied, pasted, duplicated and cleared bars, for the row mix check that
// follows.
void checkLengthAndBarCommands(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    Song fixture = unlockedFixture();
    finishFixture(fixture);
    openStepsFixture(workspace, fixture);

    // The Length action is a std::function that can be empty, so it is tested before the call. Its
    // argument is a bar count: 4 bars × 3'840 ticks per bar gives the expected length of 15'360.
    std::function<void(int)> f = rack.patternLengthAction();
    expect(static_cast<bool>(f), "An unlocked Steps pattern did not expose its Length action.");
    f(4);
    expect(undoCount(workspace) == 1 && focusedPattern(workspace).length == 15'360 &&
               sameNotes(workspace, fixture) &&
               focusedPattern(workspace).controllers == fixture.patterns.front().controllers,
           "A valid Length menu action did not preserve source notes/controllers in one Undo.");
    // Undo alone does not refresh the rack. The rebuild makes the next patternLengthAction reflect
    // the restored song.
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == fixture && undoCount(workspace) == 0,
           "Undo of the Length menu did not restore the exact source project.");
    // A fresh action is fetched after the rebuild. Asking for 2 bars here must be reported as
    // unchanged and must add nothing to Undo, so the restored fixture is two bars long.
    f = rack.patternLengthAction();
    if (f)
        f(2);
    expect(songOf(workspace) == fixture && undoCount(workspace) == 0 &&
               containsText(feedbackText(rack), "unchanged"),
           "An unchanged Length command added Undo or failed to report a no-op.");

    // Copy only fills the clipboard and enables Paste. It must leave Undo depth exactly where it
    // was.
    std::size_t undo = undoCount(workspace);
    pressStepsControl(rack, rack.copyBarButton);
    // Throws with the clipboard, Paste state, Undo depth, one-based bar number and feedback text,
    // so a failure shows which part of the Copy contract broke.
    if (!rack.barClipboard.has_value() || !rack.pasteBarButton.isEnabled() || undoCount(workspace) != undo ||
        !containsText(feedbackText(rack), "Copied bar 1"))
        throw std::runtime_error("Copy bar failed: clipboard=" + std::string(rack.barClipboard ? "1" : "0") +
                                 "; paste=" + (rack.pasteBarButton.isEnabled() ? "1" : "0") +
                                 "; depth=" + std::to_string(undoCount(workspace)) + "; bar=" +
                                 std::to_string(rack.focusedBar + 1) + "; feedback=" + feedbackText(rack));
    // Bar chooser ids are the bar index plus one, so focusedBar 1 pairs with id 2.
    pressStepsControl(rack, rack.nextBarButton);
    expect(rack.focusedBar == 1 && rack.barChooser.getSelectedId() == 2 &&
               containsText(feedbackText(rack), "Bar 2 selected"),
           "Clicking the next-bar control did not identify the Paste destination.");

    checkStepsBarCommand(rack, rack.pasteBarButton,
                         "Paste bar failed to replace its destination in one edit.");
    expect(focusedPattern(workspace).notes.size() == 4 && focusedPattern(workspace).controllers.size() == 2,
           "Paste bar lost or duplicated unexpected notes/controllers.");
    {
        // Looks for the earliest kick (pitch 36) at or after the start of bar 2 (tick 3'840). That
        // is the first pasted copy of bar 1's content.
        const MidiPattern& pattern = focusedPattern(workspace);
        const Note* pasted = nullptr;
        for (const Note& note : pattern.notes)
            if (note.pitch == 36 && note.start >= 3'840 && (pasted == nullptr || note.start < pasted->start))
                pasted = &note;
        // 4'200 is 3'840 + 360, so the pasted hit keeps its in-bar offset. Velocity, probability,
        // ratchets, swing and seed must match, but the id must differ from the source event's.
        expect(pasted != nullptr && pasted->start == 4'200 && pasted->velocity == 70 &&
                   pasted->probability == 0.4f && pasted->ratchets == 3 && pasted->swingOffset == 120 &&
                   pasted->variationSeed == 712'345 && pasted->id != "steps-swung",
               "Pointer-driven Paste lost hit expression or reused the source event identity.");
    }

    // The length is captured before Duplicate, which must add exactly one 3'840-tick bar. The
    // first clip placement on the track must grow to the same length.
    const std::int64_t length = focusedPattern(workspace).length;
    checkStepsBarCommand(rack, rack.duplicateBarButton, "Duplicate +bar failed to append in one edit.");
    expect(focusedPattern(workspace).length == length + 3'840 && rack.bars.size() == 3 &&
               !selectedTrackOf(workspace).midiClips.empty() &&
               selectedTrackOf(workspace).midiClips[0].length == focusedPattern(workspace).length,
           "Duplicate +bar did not extend its complete selected placement.");

    // Id 3 picks the third bar, so Clear must leave only notes starting before 7'680 (2 × 3'840).
    chooseId(rack.barChooser, 3, 1);
    checkStepsBarCommand(rack, rack.clearBarButton,
                         "Clear bar failed to remove its destination in one edit.");
    expect(std::all_of(focusedPattern(workspace).notes.begin(), focusedPattern(workspace).notes.end(),
                       [](const Note& note) { return note.start < 7'680; }),
           "Clear bar left the selected final bar populated.");
    // Both controllers survive, so neither lay in the cleared third bar.
    expect(focusedPattern(workspace).controllers.size() == 2,
           "Clear bar removed controllers outside its destination.");

    checkEmptyStepsBarCommand(rack, rack.clearBarButton);
    // Copying the now-empty bar still produces a clipboard, just one with no notes or controllers.
    pressStepsControl(rack, rack.copyBarButton);
    expect(rack.barClipboard.has_value() && rack.barClipboard->notes.empty() &&
               rack.barClipboard->controllers.empty(),
           "The empty bar clipboard unexpectedly contains notes or controllers.");

    checkEmptyStepsBarCommand(rack, rack.pasteBarButton);
    // The empty clipboard is kept so the refused copy below can be shown to have left it
    // untouched.
    const auto clipboard = rack.barClipboard;
    // Changes the song outside the rack without a rebuild, so the rack still shows the old
    // revision. Calling onClick directly skips any refresh a normal press might trigger.
    externalCommit(workspace,
                   [](Song& song)
                   {
                       song.patterns.front().revision += 1;
                       song.patterns.front().name = "A newer displayed pattern";
                   });
    const Song external = songOf(workspace);
    undo = undoCount(workspace);
    rack.copyBarButton.onClick();
    // A copy from a rack that has not caught up must change nothing: not the song, not Undo depth,
    // not the clipboard. It must explain itself in the feedback text.
    expect(songOf(workspace) == external && undoCount(workspace) == undo && rack.barClipboard.has_value() &&
               clipboard.has_value() && rack.barClipboard->notes == clipboard->notes &&
               rack.barClipboard->controllers == clipboard->controllers &&
               containsText(feedbackText(rack), "displayed pattern changed"),
           "A stale Steps button silently copied a pattern that was not yet displayed.");
}

// Relies on the workspace left open by checkLengthAndBarCommands; no fixture is opened here. Bar 1
// is chosen first so the kick row's controls belong to the first bar.
void checkRowMixAndPersistence(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    chooseId(rack.barChooser, 1, 1);
    (void)stepCellCentre(rack, 36, 1);
    // Row buttons are found by pitch and their "M" or "S" caption.
    juce::Button* mute = findStepsRowButton(rack, 36, "M");
    juce::Button* solo = findStepsRowButton(rack, 36, "S");
    expect(mute != nullptr && solo != nullptr && mute->isEnabled() && solo->isEnabled(),
           "The Steps row mute/solo controls are missing or inaccessible.");

    const std::string trackId = selectedTrackOf(workspace).id;
    const std::vector<Note> notes = notesOf(focusedPattern(workspace));
    // Muting changes only the row's step settings and playback. The note list must stay identical
    // to the copy taken beforehand.
    mute->onClick();
    rack.rebuild();
    expect(stepRowSettings(songOf(workspace), trackId, 36).muted &&
               !songOf(workspace).isStepRowAudible(selectedTrackOf(workspace), 36) &&
               notesOf(focusedPattern(workspace)) == notes,
           "The actual Steps M button did not mute its row without deleting notes.");
    // The rebuild may replace row controls, so the solo button is looked up again rather than
    // reusing the earlier pointer.
    solo = findStepsRowButton(rack, 36, "S");
    expect(solo != nullptr, "The row solo button disappeared after mute.");
    solo->onClick();
    rack.rebuild();
    // Soloing the kick row leaves the snare row (38) inaudible even though row 38 itself was not
    // muted.
    expect(stepRowSettings(songOf(workspace), trackId, 36).solo &&
               !songOf(workspace).isStepRowAudible(selectedTrackOf(workspace), 38),
           "The actual Steps S button did not isolate its instrument row.");

    workspace.edit([&trackId](Song& song) { setStepRowName(song, trackId, 36, "Smoke kick"); });
    rack.rebuild();
    // The package is written into a unique scratch folder. The ScopedDirectory object owns that
    // folder for the rest of the function.
    const quillvane_test::ScopedDirectory folder(quillvane_test::ScopedDirectory::makeUnique(
        "quillvane-steps-", "Could not create the Steps persistence folder."));
    const std::filesystem::path path = folder.path() / "Steps smoke.plv";
    saveProjectPackage(songOf(workspace), path);
    const Song reloaded = readProject(path);
    const Song& current = songOf(workspace);
    // The reloaded song must match the live one in row settings, custom row name and patterns.
    // Track identity is matched through the saved track id.
    expect(!reloaded.tracks.empty() &&
               stepRowSettings(reloaded, trackId, 36) == stepRowSettings(current, trackId, 36) &&
               stepRowDisplayName(reloaded, reloaded.tracks.front(), 36) == "Smoke kick" &&
               reloaded.patterns == current.patterns,
           "Steps row names/mute/solo or source events were lost by project persistence.");
}

// Each key goes through pressStepsKey and must report itself handled. Navigation keys are compared
// against a snapshot to show they never edit.
void checkKeyboard(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    openStepsFixture(workspace, desktopFixture());
    shiftClickStepCell(rack, 36, 1);
    Song copyA = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    const auto key = [&rack](int code) { return pressStepsKey(rack, code); };

    expect(key(juce::KeyPress::rightKey) && rack.selectedStep == 2 && rack.selectedRow == 36,
           "Steps Right did not select the next step.");
    expect(key(juce::KeyPress::leftKey) && rack.selectedStep == 1,
           "Steps Left did not select the preceding step.");
    // Falls back to -1 when fewer than two rows are shown, so the Down check fails instead of
    // reading past the end of rows.
    const int secondRow = rack.rows.size() > 1 ? rack.rows[1] : -1;
    expect(key(juce::KeyPress::downKey) && rack.selectedRow == secondRow && rack.selectedStep == 1,
           "Steps Down did not select the next sound row.");
    expect(key(juce::KeyPress::upKey) && rack.selectedRow == 36 && rack.selectedStep == 1,
           "Steps Up did not return to the preceding sound row.");
    // Page Down and Page Up move between source bars, not between rows or steps.
    expect(key(juce::KeyPress::pageDownKey) && rack.focusedBar == 1,
           "Steps Page Down did not select the next source bar.");
    expect(key(juce::KeyPress::pageUpKey) && rack.focusedBar == 0,
           "Steps Page Up did not select the preceding source bar.");
    expect(songOf(workspace) == copyA && undoCount(workspace) == undo,
           "Steps keyboard navigation edited musical data or entered Undo history.");

    // Step 0 of the kick row starts empty in this fixture, so Delete must do nothing there.
    shiftClickStepCell(rack, 36, 0);
    expect(key(juce::KeyPress::deleteKey) && songOf(workspace) == copyA && undoCount(workspace) == undo,
           "Steps Delete on an empty cell created a hit or deleted a clip.");
    // Each Return toggles the selected cell and adds one Undo step. Two presses return the notes
    // to the snapshot; hitAt is given a tick, here 0.
    expect(key(juce::KeyPress::returnKey) && undoCount(workspace) == undo + 1 && hitAt(rack, 0),
           "Steps Return did not create one undoable hit in the selected cell.");
    expect(key(juce::KeyPress::returnKey) && undoCount(workspace) == undo + 2 && !hitAt(rack, 0) &&
               sameNotes(workspace, copyA),
           "Steps Return did not toggle off only the selected hit.");
    // A third Return puts the hit back so that Delete has something to remove. Then Backspace
    // meets an empty cell and must not add anything.
    expect(key(juce::KeyPress::returnKey), "Steps Return stopped handling the selected cell.");
    std::size_t before = undoCount(workspace);
    expect(key(juce::KeyPress::deleteKey) && undoCount(workspace) == before + 1 &&
               sameNotes(workspace, copyA) &&
               selectedTrackOf(workspace).midiClips == copyA.tracks.front().midiClips,
           "Steps Delete removed another note or an arrangement placement.");
    before = undoCount(workspace);
    expect(key(juce::KeyPress::backspaceKey) && undoCount(workspace) == before && !hitAt(rack, 0),
           "Steps Backspace created a note in an empty cell.");

    // Runs twice so that a second Ctrl+Z, after the first has already gone to the workspace, is
    // checked too.
    const juce::ModifierKeys ctrl(juce::ModifierKeys::ctrlModifier);
    for (int pass = 0; pass < 2; ++pass)
    {
        const int row = rack.selectedRow;
        const int column = rack.selectedStep;
        (void)pressStepsKey(rack, juce::KeyPress::rightKey, ctrl);
        expect(rack.selectedRow == row && rack.selectedStep == column,
               "A modified arrow was consumed by Steps grid navigation.");
        before = undoCount(workspace);
        expect(key(juce::KeyPress::returnKey) && undoCount(workspace) == before + 1,
               "Steps could not prepare the global Undo shortcut check.");
        // Ctrl+Z must pass through Steps to the workspace Undo, removing the hit that Return just
        // made.
        expect(pressStepsKey(rack, 'z', ctrl, 'z'), "Steps swallowed the workspace Undo shortcut.");
        rack.rebuild();
        expect(undoCount(workspace) == before && !hitAt(rack, 0),
               "Ctrl/Cmd+Z in Steps failed to reach global Undo.");
    }

    // The snare cell at step 0 holds a hit that must not be edited. All three edit keys must be
    // accepted yet leave the song and Undo depth unchanged.
    shiftClickStepCell(rack, 38, 0);
    copyA = songOf(workspace);
    before = undoCount(workspace);
    bool handled = true;
    for (const int code :
         { juce::KeyPress::returnKey, juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
        handled = key(code) && handled;
    expect(handled && songOf(workspace) == copyA && undoCount(workspace) == before,
           "A Steps keyboard edit deleted or changed a locked hit.");
}

// Builds a one-bar kit whose clip is transposed up 12. Its first pad sounds at 48, so the kick
// source pitch 36 plays as 48. The kit is then split into one child part that carries the
// transpose and padNote 48.
Song sharedRowFixture()
{
    Song song = makeDefaultSong("Transposed shared drum row", ProjectSettings {});
    MidiPattern& pattern = song.patterns.front();
    pattern.length = 3'840;
    pattern.notes = std::vector<Note> { swungFixtureNote() };
    pattern.controllers = std::vector<ControllerEvent> {};
    Track& kit = song.tracks.front();
    {
        // The clips are copied out, edited and assigned back, because the edits are made on the
        // vector returned by asVector.
        auto clips = kit.midiClips.asVector();
        clips.front().length = 3'840;
        clips.front().transpose = 12;
        kit.midiClips = std::move(clips);
    }
    expect(kit.sampler.has_value() && !kit.sampler->pads.empty(),
           "The shared Steps fixture did not retain its source-to-sounding pitch mapping.");
    kit.sampler->pads.front().note = 48;
    kit.sampler->pads.front().name = "Transposed pad 48";
    expandPatternPlacements(song);
    // The row name is stored against the sounding pitch 48 on the owning kit track. The shared-row
    // check expects that name on the child's source row 36.
    setStepRowName(song, song.tracks.front().id, 48, "Named sound 48");
    const auto parts = splitDrumKitParts(song, song.tracks.front().id, DrumKitSplitOptions {});
    expect(parts.size() == 1 && song.tracks.size() > 1 && song.tracks[1].padNote == 48 &&
               !song.tracks[1].midiClips.empty() && song.tracks[1].midiClips[0].transpose == 12,
           "The shared Steps fixture did not retain its source-to-sounding pitch mapping.");
    validateProjectSerialization(song);
    return song;
}

// Opens the shared fixture directly with the child part (track 1) selected. Panel 5 and the
// used-sounds filter are set before the rebuild, and the size gives the grid room to lay out.
void checkSharedTransposedRow(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    const Song fixture = sharedRowFixture();
    workspace.documentSession.open(fixture, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 1;
    workspace.selectedClipId.clear();
    workspace.selectedClipIds.clear();
    workspace.refresh();
    selectClip(workspace, 1);
    workspace.setEditorPanel(5);
    rack.usedSoundsToggle.setToggleState(true, juce::dontSendNotification);
    rack.rebuild();
    rack.setSize(600, 350);

    // With used sounds on, the child shows only its source pitch 36, not the sounding 48.
    expect(rack.canEdit() && rack.rows == std::vector<int> { 36 },
           "Used sounds hid the transposed shared child's source-pitch row.");
    juce::Button* mute = findStepsRowButton(rack, 36, "M");
    expect(mute != nullptr && mute->isEnabled(),
           "The transposed shared child's row mute control is unavailable.");
    Rack::RowControls* controls = findRowControls(rack, 36);
    expect(controls != nullptr && controls->getTooltip().contains("Named sound 48"),
           "The shared source-pitch row displays the wrong sounding pad name.");

    const Note source = swungFixtureNote();
    // The selected track's notes are what actually sounds. For the child they must come out at 48
    // while the pattern keeps 36.
    const auto performance = [&workspace] { return selectedTrackOf(workspace).notes; };
    std::size_t undo = undoCount(workspace);
    // A click on step 0 adds one hit. Its source note is stored at 36, while every note the child
    // plays sounds at 48.
    clickStepCell(rack, 36, 0);
    const auto allPitch = [](const auto& notes, int pitch)
    {
        return std::all_of(notes.begin(), notes.end(),
                           [pitch](const Note& note) { return note.pitch == pitch; });
    };
    expect(undoCount(workspace) == undo + 1 && hitAt(rack, 0) &&
               allPitch(focusedPattern(workspace).notes, 36) && allPitch(performance(), 48),
           "Clicking the shared Steps row wrote a sounding pitch into its source pattern.");
    // A second click on the same cell removes the new hit, leaving only the original swung note
    // unchanged.
    clickStepCell(rack, 36, 0);
    expect(notesOf(focusedPattern(workspace)) == std::vector<Note> { source },
           "Toggling a transposed child hit changed the original source event.");

    shiftClickStepCell(rack, 36, 1);
    undo = undoCount(workspace);
    // Calls the slider callbacks in drag order: start, value, change, end. The edit should then
    // land as one Undo step, changing only velocity to 103.
    rack.velocitySlider.onDragStart();
    rack.velocitySlider.setValue(103, juce::dontSendNotification);
    rack.velocitySlider.onValueChange();
    rack.velocitySlider.onDragEnd();
    Note edited = source;
    edited.velocity = 103;
    expect(undoCount(workspace) == undo + 1 &&
               notesOf(focusedPattern(workspace)) == std::vector<Note> { edited } && !performance().empty() &&
               performance()[0].pitch == 48,
           "A transposed shared row velocity edit changed pitch, expression or event ownership.");

    const Song copyS = songOf(workspace);
    const std::size_t u = undoCount(workspace);
    // Chance is given in percent: 0 becomes probability 0.0 and 100 becomes 1.0. The source note
    // changes while the sounding note stays at pitch 48.
    rack.setSelectedHitChance(0);
    Note silent = edited;
    silent.probability = 0.0f;
    expect(undoCount(workspace) == u + 1 &&
               notesOf(focusedPattern(workspace)) == std::vector<Note> { silent } && !performance().empty() &&
               performance()[0].pitch == 48 && performance()[0].probability == 0.0f,
           "Hit chance edited the sounding pitch instead of the shared child's source note.");
    rack.setSelectedHitChance(100);
    expect(undoCount(workspace) == u + 2 && !focusedPattern(workspace).notes.empty() &&
               focusedPattern(workspace).notes[0].probability == 1.0f && !performance().empty() &&
               performance()[0].pitch == 48 && performance()[0].probability == 1.0f,
           "Hit chance failed to restore a silent shared drum note to full probability.");
    // Two Undo steps reverse the two chance edits, returning the song to the snapshot taken before
    // them.
    toolbarUndo(workspace);
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == copyS, "Undo failed to restore shared-kit metadata after chance edits.");

    mute = findStepsRowButton(rack, 36, "M");
    expect(mute != nullptr, "The transposed shared row disappeared after editing.");
    // Muting from the child's row 36 is stored on the owning kit track under the sounding pitch
    // 48. Row 36 keeps default settings and the child gets no step rows of its own.
    mute->onClick();
    rack.rebuild();
    const Song& song = songOf(workspace);
    const std::string ownerId = song.tracks.front().id;
    expect(stepRowSettings(song, ownerId, 48).muted &&
               stepRowSettings(song, ownerId, 36) == StepRowSettings {} && song.tracks.size() > 1 &&
               song.tracks[1].stepRows.empty(),
           "Shared row mute wrote source-pitch state instead of the owner's sounding pad.");
}

// The unlocked fixture as one 3/4 bar and a partial 6/8 bar, holding only the swung note.
Song mixedMeterFixture()
{
    Song song = unlockedFixture();
    MidiPattern& pattern = song.patterns.front();
    // A 3/4 bar is 2'880 ticks (3 × 960), so a length of 3'000 leaves a 120-tick partial 6/8 bar
    // after it.
    pattern.length = 3'000;
    pattern.meters = { MeterPoint { 0, 3, 4, {} }, MeterPoint { 2'880, 6, 8, { 3, 3 } } };
    pattern.notes = std::vector<Note> { swungFixtureNote() };
    pattern.controllers = std::vector<ControllerEvent> {};
    // The first clip lengths are set to 3'000 so the placements match the shortened pattern.
    setFirstClipLengths(song, 3'000);
    return song;
}

// The unlocked or eight-bar fixture emptied and stretched to `length` ticks.
Song longEmptyFixture(Song song, std::int64_t length)
{
    MidiPattern& pattern = song.patterns.front();
    pattern.length = length;
    pattern.notes = std::vector<Note> {};
    pattern.controllers = std::vector<ControllerEvent> {};
    // The song end follows the new length, so the whole stretched pattern stays inside the song.
    song.explicitEndTick = length;
    setFirstClipLengths(song, length);
    return song;
}

void checkMetersAndLongViews(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    openExpanded(workspace, mixedMeterFixture());
    // With 240-tick steps, a 3/4 bar shows 2'880 / 240 = 12 columns.
    expect(rack.stepCount() == 12 && rack.bars.size() == 2, "Steps displayed sixteen columns for a 3/4 bar.");
    rack.nextBarButton.onClick();
    // The 120-tick 6/8 remainder gets one cell, not a full bar of cells, and keeps its denominator
    // of 8.
    expect(rack.focusedBar == 1 && rack.stepCount() == 1 && rack.bars.size() == 2 &&
               rack.bars[1].denominator == 8,
           "Steps dropped a partial 6/8 bar or invented full-width cells.");
    rack.previousBarButton.onClick();
    expect(rack.focusedBar == 0 && rack.stepCount() == 12,
           "Steps previous-bar navigation lost local meter timing.");

    {
        // A 16/4 bar is 15'360 ticks, so 983'040 ticks is 64 bars.
        Song song = longEmptyFixture(eightBarFixture(), 983'040);
        song.patterns.front().meters = { MeterPoint { 0, 16, 4, {} } };
        openExpanded(workspace, std::move(song));
    }
    chooseId(rack.viewChooser, overviewId, 1);
    // In Overview every step fits in the grid: there is no column scrolling, and the last step's
    // centre lies within the grid's right edge.
    expect(rack.firstVisibleStep == 0 && !rack.columnScrollBar.isVisible() && rack.stepCount() > 0 &&
               static_cast<float>(rack.gridArea.getRight()) >=
                   rack.stepBounds(0, rack.stepCount() - 1).getCentreX(),
           "Overview failed to fit all64 bars in a longer time signature.");
    writeStepsReviewImage(rack, "steps-overview64.png");
    {
        // The click sits k pixels inside the grid's right edge, in the first row's middle. k is
        // width / 128 when that is at least 2, otherwise 1; for example a 600-pixel grid gives 4.
        const int k = rack.gridArea.getWidth() / 128 >= 2 ? rack.gridArea.getWidth() / 128 : 1;
        clickAt(rack,
                { static_cast<float>(rack.gridArea.getRight() - k),
                  static_cast<float>(rack.gridArea.getY()) + static_cast<float>(rack.rowHeight) / 2.0f });
    }
    // Clicking Overview only navigates: it opens bar 64 alone in a one-bar view and records no
    // edit.
    expect(rack.focusedBar == 63 && rack.barsPerView == 1 && undoCount(workspace) == 0,
           "Dense64-bar Overview opened the wrong bar or edited music.");

    {
        // 245'760 ticks are 64 bars of 3'840, with 64 arrangement bars to match.
        Song song = longEmptyFixture(unlockedFixture(), 245'760);
        song.arrangementBars = 64;
        openExpanded(workspace, std::move(song));
    }
    const Song copyT = songOf(workspace);
    // Each view id is a bar count. An n-bar view shows 16 × n columns, and its last column starts
    // 240 ticks before n × 3'840.
    for (const int n : { 1, 2, 4, 8, 16, 32, 64 })
    {
        chooseId(rack.viewChooser, n, 1);
        expect(rack.stepCount() == 16 * n && songOf(workspace) == copyT && undoCount(workspace) == 0,
               "Viewing multiple bars changed music or omitted source columns.");
        const auto point = stepCellCentre(rack, 36, rack.stepCount() - 1);
        expect(rack.gridArea.toFloat().contains(point) && rack.steps.back().tick + 240 == n * 3'840,
               "The last visible bar cannot be reached at its exact tick.");
    }
    // Column 1'023 is the last of 64 × 16. It starts at tick 1'023 × 240 = 245'520, in bar 64.
    clickStepCell(rack, 36, 1'023);
    expect(rack.focusedBar == 63 && hitAt(rack, 245'520) && undoCount(workspace) == 1,
           "Clicking bar 64 wrote to another bar or changed multiple steps.");

    // Narrowing to 320 pixels forces horizontal scrolling. The Hit chance and Length actions are
    // fetched before the scroll.
    rack.setSize(320, 350);
    (void)stepCellCentre(rack, 36, 1'023);
    const Song copyU = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    std::function<void(int)> e = rack.selectedHitChanceAction();
    std::function<void(int)> f = rack.patternLengthAction();
    expect(e && f && rack.firstVisibleStep >= 1,
           "The narrow 64-bar fixture did not expose retained scrollable menu actions.");
    const int first = rack.firstVisibleStep;
    // Scrolls one column left of the current first column. The view must keep its 64-bar range
    // while the first visible column changes.
    rack.scrollBarMoved(&rack.columnScrollBar, static_cast<double>(first - 1));
    expect(rack.firstVisibleStep != first && rack.barsPerView == 64,
           "The Steps scrollbar did not move within the retained visible bar range.");
    // After the scroll, both retained actions must refuse to act. They change nothing and ask for
    // their menus to be reopened.
    f(64);
    expect(songOf(workspace) == copyU && undoCount(workspace) == undo &&
               containsText(feedbackText(rack), "Reopen Length"),
           "A retained Length action ignored a horizontal viewport change.");
    e(25);
    expect(songOf(workspace) == copyU && undoCount(workspace) == undo &&
               containsText(feedbackText(rack), "Reopen Hit chance"),
           "A retained Hit chance action edited a note after horizontal scrolling.");
    // Restores the width, then undoes the single click on bar 64 to return to the empty 64-bar
    // song.
    rack.setSize(600, 350);
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == copyT, "Undo failed after editing the last of 64 visible bars.");

    chooseId(rack.viewChooser, 4, 1);
    // Shows bar 2 in a 4-bar view, so Return must write at 3'840, the start of that bar, not at
    // tick 0.
    rack.showBar(1, true);
    expect(pressStepsKey(rack, juce::KeyPress::returnKey) && hitAt(rack, 3'840),
           "Keyboard entry ignored the selected bar in a multi-bar view.");
    // Column 15 is the last step of bar 1. Moving Right to column 16 crosses into bar 2 and makes
    // it the focused bar.
    shiftClickStepCell(rack, 36, 15);
    (void)pressStepsKey(rack, juce::KeyPress::rightKey);
    expect(rack.focusedBar == 1 && rack.selectedStep == 16,
           "Keyboard navigation did not update the active edit bar.");

    openExpanded(workspace, mixedMeterFixture());
    chooseId(rack.viewChooser, 2, 1);
    // A two-bar view of the mixed fixture shows the 12 columns of 3/4 and then the single partial
    // column at 2'880.
    expect(rack.stepCount() == 13 && rack.steps[12].tick == 2'880,
           "Multi-bar view lost a mixed signature or partial final bar.");

    {
        Song song = unlockedFixture();
        MidiPattern& pattern = song.patterns.front();
        // A 4/4 bar cut off by a meter change at 3'900 leaves a 60-tick partial bar from 3'840.
        // The next bar's grid starts at 3'900.
        pattern.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { 3'900, 3, 4, {} } };
        Note boundary = fixtureNote(3'900, 240, 36, 96);
        boundary.id = "meter-boundary-note";
        boundary.variationSeed = 5'678;
        pattern.notes = std::vector<Note> { boundary };
        pattern.controllers = std::vector<ControllerEvent> {};
        openExpanded(workspace, std::move(song));
    }
    chooseId(rack.viewChooser, 4, 1);
    const Note kept = findPatternNote(workspace, "meter-boundary-note");
    expect(rack.stepCount() > 17 && rack.steps[16].tick == 3'840 && rack.steps[17].tick == 3'900,
           "The mixed-meter view shifted its local grid.");
    // Column 16 is the 60-tick partial bar at 3'840. The click must add a note there and keep the
    // note at the meter change exactly as it was.
    clickStepCell(rack, 36, 16);
    const auto& notes = focusedPattern(workspace).notes;
    // Throws with the note count, focused bar, selected step and workspace status, to show where
    // the partial-bar click went.
    if (notes.size() != 2 || std::find(notes.begin(), notes.end(), kept) == notes.end())
        throw std::runtime_error("Partial-bar click failed: notes=" + std::to_string(notes.size()) +
                                 "; page=" + std::to_string(rack.focusedBar) + "; selected step=" +
                                 std::to_string(rack.selectedStep) + "; " + statusText(workspace));
}

} // namespace

// The order matters: the row mix check works on the workspace left by the bar command check, and
// each later check opens its own fixture.
void runStepsBarCommandChecks(Rack& rack)
{
    checkLengthAndBarCommands(rack);
    checkRowMixAndPersistence(rack);
    checkKeyboard(rack);
    checkSharedTransposedRow(rack);
    checkMetersAndLongViews(rack);
}

} // namespace quillvane::desktop::steps_check
