// The Steps checks of whole-bar work: the Length menu, Copy, Paste, Duplicate and Clear bar with
// their feedback, row mute and solo through a project save and reload, keyboard editing and
// navigation, a drum row shared through a transposed kit part, mixed meters and wide views.

#include "selfcheck/steps/StepsSmokeTest.h"

#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "document/edits/DrumKitParts.h"
#include "document/patterns/StepRows.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"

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

void checkLengthAndBarCommands(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    Song fixture = unlockedFixture();
    finishFixture(fixture);
    openStepsFixture(workspace, fixture);

    std::function<void(int)> f = rack.patternLengthAction();
    expect(static_cast<bool>(f), "An unlocked Steps pattern did not expose its Length action.");
    f(4);
    expect(undoCount(workspace) == 1 && focusedPattern(workspace).length == 15'360 &&
               sameNotes(workspace, fixture) &&
               focusedPattern(workspace).controllers == fixture.patterns.front().controllers,
           "A valid Length menu action did not preserve source notes/controllers in one Undo.");
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == fixture && undoCount(workspace) == 0,
           "Undo of the Length menu did not restore the exact source project.");
    f = rack.patternLengthAction();
    if (f)
        f(2);
    expect(songOf(workspace) == fixture && undoCount(workspace) == 0 &&
               containsText(feedbackText(rack), "unchanged"),
           "An unchanged Length command added Undo or failed to report a no-op.");

    std::size_t undo = undoCount(workspace);
    pressStepsControl(rack, rack.copyBarButton);
    if (!rack.barClipboard.has_value() || !rack.pasteBarButton.isEnabled() || undoCount(workspace) != undo ||
        !containsText(feedbackText(rack), "Copied bar 1"))
        throw std::runtime_error("Copy bar failed: clipboard=" + std::string(rack.barClipboard ? "1" : "0") +
                                 "; paste=" + (rack.pasteBarButton.isEnabled() ? "1" : "0") +
                                 "; depth=" + std::to_string(undoCount(workspace)) + "; bar=" +
                                 std::to_string(rack.focusedBar + 1) + "; feedback=" + feedbackText(rack));
    pressStepsControl(rack, rack.nextBarButton);
    expect(rack.focusedBar == 1 && rack.barChooser.getSelectedId() == 2 &&
               containsText(feedbackText(rack), "Bar 2 selected"),
           "Clicking the next-bar control did not identify the Paste destination.");

    checkStepsBarCommand(rack, rack.pasteBarButton,
                         "Paste bar failed to replace its destination in one edit.");
    expect(focusedPattern(workspace).notes.size() == 4 && focusedPattern(workspace).controllers.size() == 2,
           "Paste bar lost or duplicated unexpected notes/controllers.");
    {
        const MidiPattern& pattern = focusedPattern(workspace);
        const Note* pasted = nullptr;
        for (const Note& note : pattern.notes)
            if (note.pitch == 36 && note.start >= 3'840 && (pasted == nullptr || note.start < pasted->start))
                pasted = &note;
        expect(pasted != nullptr && pasted->start == 4'200 && pasted->velocity == 70 &&
                   pasted->probability == 0.4f && pasted->ratchets == 3 && pasted->swingOffset == 120 &&
                   pasted->variationSeed == 712'345 && pasted->id != "steps-swung",
               "Pointer-driven Paste lost hit expression or reused the source event identity.");
    }

    const std::int64_t length = focusedPattern(workspace).length;
    checkStepsBarCommand(rack, rack.duplicateBarButton, "Duplicate +bar failed to append in one edit.");
    expect(focusedPattern(workspace).length == length + 3'840 && rack.bars.size() == 3 &&
               !selectedTrackOf(workspace).midiClips.empty() &&
               selectedTrackOf(workspace).midiClips[0].length == focusedPattern(workspace).length,
           "Duplicate +bar did not extend its complete selected placement.");

    chooseId(rack.barChooser, 3, 1);
    checkStepsBarCommand(rack, rack.clearBarButton,
                         "Clear bar failed to remove its destination in one edit.");
    expect(std::all_of(focusedPattern(workspace).notes.begin(), focusedPattern(workspace).notes.end(),
                       [](const Note& note) { return note.start < 7'680; }),
           "Clear bar left the selected final bar populated.");
    expect(focusedPattern(workspace).controllers.size() == 2,
           "Clear bar removed controllers outside its destination.");

    checkEmptyStepsBarCommand(rack, rack.clearBarButton);
    pressStepsControl(rack, rack.copyBarButton);
    expect(rack.barClipboard.has_value() && rack.barClipboard->notes.empty() &&
               rack.barClipboard->controllers.empty(),
           "The empty bar clipboard unexpectedly contains notes or controllers.");

    checkEmptyStepsBarCommand(rack, rack.pasteBarButton);
    const auto clipboard = rack.barClipboard;
    externalCommit(workspace,
                   [](Song& song)
                   {
                       song.patterns.front().revision += 1;
                       song.patterns.front().name = "A newer displayed pattern";
                   });
    const Song external = songOf(workspace);
    undo = undoCount(workspace);
    rack.copyBarButton.onClick();
    expect(songOf(workspace) == external && undoCount(workspace) == undo && rack.barClipboard.has_value() &&
               clipboard.has_value() && rack.barClipboard->notes == clipboard->notes &&
               rack.barClipboard->controllers == clipboard->controllers &&
               containsText(feedbackText(rack), "displayed pattern changed"),
           "A stale Steps button silently copied a pattern that was not yet displayed.");
}

void checkRowMixAndPersistence(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    chooseId(rack.barChooser, 1, 1);
    (void)stepCellCentre(rack, 36, 1);
    juce::Button* mute = findStepsRowButton(rack, 36, "M");
    juce::Button* solo = findStepsRowButton(rack, 36, "S");
    expect(mute != nullptr && solo != nullptr && mute->isEnabled() && solo->isEnabled(),
           "The Steps row mute/solo controls are missing or inaccessible.");

    const std::string trackId = selectedTrackOf(workspace).id;
    const std::vector<Note> notes = notesOf(focusedPattern(workspace));
    mute->onClick();
    rack.rebuild();
    expect(stepRowSettings(songOf(workspace), trackId, 36).muted &&
               !songOf(workspace).isStepRowAudible(selectedTrackOf(workspace), 36) &&
               notesOf(focusedPattern(workspace)) == notes,
           "The actual Steps M button did not mute its row without deleting notes.");
    solo = findStepsRowButton(rack, 36, "S");
    expect(solo != nullptr, "The row solo button disappeared after mute.");
    solo->onClick();
    rack.rebuild();
    expect(stepRowSettings(songOf(workspace), trackId, 36).solo &&
               !songOf(workspace).isStepRowAudible(selectedTrackOf(workspace), 38),
           "The actual Steps S button did not isolate its instrument row.");

    workspace.edit([&trackId](Song& song) { setStepRowName(song, trackId, 36, "Smoke kick"); });
    rack.rebuild();
    const quillvane_test::ScopedDirectory folder(quillvane_test::ScopedDirectory::makeUnique(
        "quillvane-steps-", "Could not create the Steps persistence folder."));
    const std::filesystem::path path = folder.path() / "Steps smoke.plv";
    saveProjectPackage(songOf(workspace), path);
    const Song reloaded = readProject(path);
    const Song& current = songOf(workspace);
    expect(!reloaded.tracks.empty() &&
               stepRowSettings(reloaded, trackId, 36) == stepRowSettings(current, trackId, 36) &&
               stepRowDisplayName(reloaded, reloaded.tracks.front(), 36) == "Smoke kick" &&
               reloaded.patterns == current.patterns,
           "Steps row names/mute/solo or source events were lost by project persistence.");
}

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
    const int secondRow = rack.rows.size() > 1 ? rack.rows[1] : -1;
    expect(key(juce::KeyPress::downKey) && rack.selectedRow == secondRow && rack.selectedStep == 1,
           "Steps Down did not select the next sound row.");
    expect(key(juce::KeyPress::upKey) && rack.selectedRow == 36 && rack.selectedStep == 1,
           "Steps Up did not return to the preceding sound row.");
    expect(key(juce::KeyPress::pageDownKey) && rack.focusedBar == 1,
           "Steps Page Down did not select the next source bar.");
    expect(key(juce::KeyPress::pageUpKey) && rack.focusedBar == 0,
           "Steps Page Up did not select the preceding source bar.");
    expect(songOf(workspace) == copyA && undoCount(workspace) == undo,
           "Steps keyboard navigation edited musical data or entered Undo history.");

    shiftClickStepCell(rack, 36, 0);
    expect(key(juce::KeyPress::deleteKey) && songOf(workspace) == copyA && undoCount(workspace) == undo,
           "Steps Delete on an empty cell created a hit or deleted a clip.");
    expect(key(juce::KeyPress::returnKey) && undoCount(workspace) == undo + 1 && hitAt(rack, 0),
           "Steps Return did not create one undoable hit in the selected cell.");
    expect(key(juce::KeyPress::returnKey) && undoCount(workspace) == undo + 2 && !hitAt(rack, 0) &&
               sameNotes(workspace, copyA),
           "Steps Return did not toggle off only the selected hit.");
    expect(key(juce::KeyPress::returnKey), "Steps Return stopped handling the selected cell.");
    std::size_t before = undoCount(workspace);
    expect(key(juce::KeyPress::deleteKey) && undoCount(workspace) == before + 1 &&
               sameNotes(workspace, copyA) &&
               selectedTrackOf(workspace).midiClips == copyA.tracks.front().midiClips,
           "Steps Delete removed another note or an arrangement placement.");
    before = undoCount(workspace);
    expect(key(juce::KeyPress::backspaceKey) && undoCount(workspace) == before && !hitAt(rack, 0),
           "Steps Backspace created a note in an empty cell.");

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
        expect(pressStepsKey(rack, 'z', ctrl, 'z'), "Steps swallowed the workspace Undo shortcut.");
        rack.rebuild();
        expect(undoCount(workspace) == before && !hitAt(rack, 0),
               "Ctrl/Cmd+Z in Steps failed to reach global Undo.");
    }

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

} // namespace

void runStepsBarCommandChecks(Rack& rack)
{
    checkLengthAndBarCommands(rack);
    checkRowMixAndPersistence(rack);
    checkKeyboard(rack);
}

} // namespace quillvane::desktop::steps_check
