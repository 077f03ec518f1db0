// The Steps checks of single edits: cell clicks, a hit's velocity drag, the velocity slider, the
// velocity lane and Escape, hit chance, locked hits, and actions or gestures that outlived the
// view, selection, revision or document they were made for.

#include "selfcheck/steps/StepsSmokeTest.h"

#include "selfcheck/support/Expect.h"

#include <cmath>
#include <functional>
#include <string>

namespace quillvane::desktop::steps_check
{
namespace
{

using quillvane_test::expect;

// Takes the first pattern of a copied song, so the song must hold at least one pattern; front() on
// an empty container is undefined.
const SharedVector<ControllerEvent>& controllersOf(const Song& song)
{
    return song.patterns.front().controllers;
}

// Compares the live focused pattern's controller events with those of a saved copy. The checks use
// it to prove that a note edit left controller data untouched.
bool sameControllers(const Workspace& workspace, const Song& copy)
{
    return focusedPattern(workspace).controllers == controllersOf(copy);
}

// Returns an edited copy so an expected note can be built from a fixture note and compared whole
// with ==. Every other field must then also be unchanged.
Note withVelocity(Note note, int velocity)
{
    note.velocity = velocity;
    return note;
}

// Same pattern as withVelocity, for the probability field. A test chance of 25 becomes 0.25f here
// through the caller's division by 100.
Note withChance(Note note, float chance)
{
    note.probability = chance;
    return note;
}

// The velocity slider driven as a drag: start, each value set quietly and announced, end.
void dragSlider(Rack& rack, std::initializer_list<int> values, bool end)
{
    // Values are set with notifications suppressed, then announced by calling onValueChange by
    // hand, so each value reaches the rack exactly once. Passing end as false leaves the drag
    // open, so the caller can check that nothing was published before it ends the drag itself.
    rack.velocitySlider.onDragStart();
    for (const int value : values)
    {
        rack.velocitySlider.setValue(value, juce::dontSendNotification);
        rack.velocitySlider.onValueChange();
    }
    if (end)
        rack.velocitySlider.onDragEnd();
}

// A committed song that carries a new title, as another editor's edit would.
void retitle(Workspace& workspace, const std::string& title)
{
    // The commit goes through externalCommit rather than the rack. Any gesture or action the rack
    // still holds therefore faces a document revision it did not make.
    externalCommit(workspace, [&title](Song& song) { song.title = title; });
}

// Runs as one sequence on a shared document: cell toggles, the cell velocity drag, the slider, the
// velocity lane, Escape and a stale lane gesture. Each stage reuses the song and undo count left
// by the stage before it, and checkHitChance then relies on the swung hit ending here at velocity
// 63.
void checkClicksAndVelocity(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    openStepsFixture(workspace, desktopFixture());
    const Note swung = swungFixtureNote();

    Song copyA = songOf(workspace);
    std::size_t undo = undoCount(workspace);
    // Pitch 36 at step 0 is toggled twice. The first click adds a hit and the second removes it,
    // and each click must add exactly one undo entry.
    clickStepCell(rack, 36, 0);
    expect(undoCount(workspace) == undo + 1 && hitAt(rack, 0),
           "Clicking an empty Steps cell did not add one undoable hit.");
    clickStepCell(rack, 36, 0);
    expect(undoCount(workspace) == undo + 2 && !hitAt(rack, 0) && sameControllers(workspace, copyA),
           "Clicking a lit Steps cell did not remove just that hit.");
    expect(findPatternNote(workspace, "steps-swung") == swung,
           "Cell toggling changed a nearby swung hit's source data.");

    copyA = songOf(workspace);
    undo = undoCount(workspace);
    // Step 1 at pitch 36 holds the swung fixture hit. The drag rises 10 and then 20 pixels, and
    // the only change expected after release is velocity 110.
    const auto p = stepCellCentre(rack, 36, 1);
    mouseDownAt(rack, p);
    mouseDragTo(rack, p, p.translated(0.0f, -10.0f));
    mouseDragTo(rack, p, p.translated(0.0f, -20.0f));
    expect(rack.draft.has_value() && undoCount(workspace) == undo && songOf(workspace) == copyA,
           "A Steps velocity drag changed the project before release.");
    // The preview must still find the hit at its nominal step even though the source note is swung
    // off that position.
    expect(rack.draft->findStepNote(240, 36, 240) >= 0,
           "The Steps velocity preview lost a swung hit's nominal cell.");
    mouseUpAt(rack, p, p.translated(0.0f, -20.0f));
    expect(undoCount(workspace) == undo + 1 &&
               findPatternNote(workspace, "steps-swung") == withVelocity(swung, 110) &&
               sameControllers(workspace, copyA),
           "Steps velocity release lost expression/controllers or committed more than once.");
    // Each undo and redo is followed by rebuild, so the rack shows the restored document before it
    // is inspected.
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == copyA, "Undo did not restore the exact Steps velocity source.");
    toolbarRedo(workspace);
    rack.rebuild();
    expect(findPatternNote(workspace, "steps-swung").velocity == 110, "Redo did not restore Steps velocity.");

    // Shift-click selects the swung hit so that the slider edits it. The values 92 and then 63 are
    // sent with the drag left open. Only 63 may be committed, as a single undo entry, when
    // onDragEnd runs.
    shiftClickStepCell(rack, 36, 1);
    const Song beforeSlider = songOf(workspace);
    undo = undoCount(workspace);
    dragSlider(rack, { 92, 63 }, false);
    expect(undoCount(workspace) == undo && songOf(workspace) == beforeSlider,
           "The Steps velocity slider published an intermediate mouse position.");
    rack.velocitySlider.onDragEnd();
    const Note sliderNote = withVelocity(swung, 63);
    expect(undoCount(workspace) == undo + 1 && findPatternNote(workspace, "steps-swung") == sliderNote,
           "The Steps velocity slider did not publish exactly one complete edit.");

    // The velocity lane, below the swung hit's column.
    const Song copyB = songOf(workspace);
    undo = undoCount(workspace);
    // Both lane points lie in the swung hit's column, 12 and 20 pixels above the lane bottom. The
    // drag therefore moves upward inside the lane.
    const auto laneBottom = static_cast<float>(rack.velocityLaneArea.getBottom());
    const juce::Point<float> l12 { p.x, laneBottom - 12.0f };
    const juce::Point<float> l20 { p.x, laneBottom - 20.0f };
    mouseDownAt(rack, l12);
    mouseDragTo(rack, l12, l20);
    expect(rack.editInProgress() && rack.laneGesture && rack.draft.has_value() &&
               songOf(workspace) == copyB && undoCount(workspace) == undo,
           "The Steps velocity lane published an intermediate edit or lost its active gesture.");
    mouseUpAt(rack, l12, l20);
    // The expected velocity depends on the lane height, so the check follows any layout. For
    // example, a lane 40 pixels high gives 63.5, which lround rounds away from zero to 64.
    const int laneVelocity =
        static_cast<int>(std::lround(2'540.0 / static_cast<double>(rack.velocityLaneArea.getHeight())));
    expect(!rack.editInProgress() && !rack.laneGesture && undoCount(workspace) == undo + 1 &&
               findPatternNote(workspace, "steps-swung") == withVelocity(sliderNote, laneVelocity) &&
               sameControllers(workspace, copyB),
           "Releasing the Steps velocity lane left a pending edit or changed unrelated MIDI data.");
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == copyB && !rack.editInProgress(),
           "Undo did not restore the complete source after a velocity-lane edit.");
    toolbarRedo(workspace);
    rack.rebuild();
    expect(findPatternNote(workspace, "steps-swung").velocity == laneVelocity && !rack.editInProgress(),
           "Redo did not restore a finished velocity-lane edit.");

    // Undo returns to copyB first, so the cancel and stale-gesture cases below can both be
    // compared against copyB.
    toolbarUndo(workspace);
    rack.rebuild();
    undo = undoCount(workspace);
    mouseDownAt(rack, l12);
    mouseDragTo(rack, l12, l20);
    // Escape is pressed while the mouse is still held. The release that follows must find nothing
    // left to commit.
    expect(pressStepsKey(rack, juce::KeyPress::escapeKey),
           "Escape did not handle an active Steps velocity-lane edit.");
    mouseUpAt(rack, l12, l20);
    expect(!rack.editInProgress() && !rack.draft.has_value() && songOf(workspace) == copyB &&
               undoCount(workspace) == undo,
           "Cancelling a velocity-lane edit left a pending edit or committed its preview.");

    // The external retitle lands mid-drag. The undo count is taken after it, so the release is
    // measured on its own and must add nothing or overwrite the retitled song.
    mouseDownAt(rack, l12);
    mouseDragTo(rack, l12, l20);
    retitle(workspace, "Edited during velocity-lane drag");
    const Song external = songOf(workspace);
    undo = undoCount(workspace);
    rack.rebuild();
    mouseUpAt(rack, l12, l20);
    expect(!rack.editInProgress() && !rack.draft.has_value() && songOf(workspace) == external &&
               undoCount(workspace) == undo,
           "A stale velocity-lane gesture retained its edit guard or overwrote a newer revision.");
}

// Starts from the document checkClicksAndVelocity leaves behind, where the swung hit has velocity
// 63 from the slider stage. Chance is passed as an integer percent and stored divided by 100.
void checkHitChance(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    const Note sliderNote = withVelocity(swungFixtureNote(), 63);

    const Song copyC = songOf(workspace);
    std::size_t undo = undoCount(workspace);
    // Chance 0 must set probability 0.0f on the one hit. The hint must also tell the user how to
    // restore it.
    rack.setSelectedHitChance(0);
    expect(undoCount(workspace) == undo + 1 &&
               findPatternNote(workspace, "steps-swung") == withChance(sliderNote, 0.0f) &&
               sameControllers(workspace, copyC) && rack.selectedHitHint().contains("Hit chance > 100%"),
           "Hit chance did not silence exactly one source hit with a clear restoration instruction.");
    toolbarUndo(workspace);
    rack.rebuild();
    expect(songOf(workspace) == copyC, "Undo did not restore all metadata before the chance edit.");
    toolbarRedo(workspace);
    rack.rebuild();
    expect(findPatternNote(workspace, "steps-swung").probability == 0.0f,
           "Redo did not restore the zero-chance source hit.");

    // The presets are applied in order and each must make exactly one undo. The loop ends at 100,
    // so probability is 1.0f, which chanceUnchanged depends on.
    for (const int chance : { 25, 50, 75, 100 })
    {
        undo = undoCount(workspace);
        rack.setSelectedHitChance(chance);
        expect(undoCount(workspace) == undo + 1 &&
                   findPatternNote(workspace, "steps-swung") ==
                       withChance(sliderNote, static_cast<float>(chance) / 100.0f) &&
                   sameControllers(workspace, copyC),
               "A hit-chance preset changed source expression or failed to create exactly one Undo.");
    }
    const std::size_t countD = undoCount(workspace);
    const auto chanceUnchanged = [&] {
        return undoCount(workspace) == countD &&
               findPatternNote(workspace, "steps-swung").probability == 1.0f;
    };
    // 100 repeats the current value, while -1 and 101 fall outside 0 to 100. None of the three may
    // add an undo entry.
    for (const int chance : { 100, -1, 101 })
        rack.setSelectedHitChance(chance);
    expect(chanceUnchanged(), "A repeated or invalid chance value changed the project.");

    // The action is captured while the hit is editable. Each case below changes one condition and
    // then calls this stale copy, which must do nothing.
    std::function<void(int)> e = rack.selectedHitChanceAction();
    expect(static_cast<bool>(e), "An unlocked source hit did not expose its chance action.");
    workspace.jobRunning = true;
    const bool busyOffered = static_cast<bool>(rack.selectedHitChanceAction());
    // The busy flag is cleared before the expect reports, so a failure does not leave the
    // workspace marked busy.
    if (busyOffered)
        workspace.jobRunning = false;
    expect(!busyOffered, "A busy project exposed an enabled hit-chance action.");
    // Both the old action and the direct setter are tried while the job flag is still set.
    e(25);
    rack.setSelectedHitChance(25);
    workspace.jobRunning = false;
    expect(chanceUnchanged(), "An existing hit-chance menu edited a busy project.");

    e = rack.selectedHitChanceAction();
    // Switching the view chooser changes the visible bar range between capturing the action and
    // calling it.
    chooseId(rack.viewChooser, 2, 1);
    shiftClickStepCell(rack, 36, 1);
    if (e)
        e(25);
    expect(chanceUnchanged(), "A retained Steps menu edited a hit after its visible bar range changed.");

    chooseId(rack.viewChooser, 1, 1);
    shiftClickStepCell(rack, 36, 1);
    // The action is captured on the hit, then selection moves to the empty step 0. No current
    // action may be offered there either.
    e = rack.selectedHitChanceAction();
    shiftClickStepCell(rack, 36, 0);
    if (e)
        e(25);
    expect(chanceUnchanged() && !rack.selectedHitChanceAction(),
           "A delayed chance action followed selection to an empty cell.");

    shiftClickStepCell(rack, 36, 1);
    e = rack.selectedHitChanceAction();
    // Clip 1 is another placement of the same source pattern. An action made for clip 0 must not
    // edit through it.
    selectClip(workspace, 1);
    rack.rebuild();
    if (e)
        e(25);
    expect(chanceUnchanged(), "A delayed chance action followed its shared source onto another placement.");

    selectClip(workspace, 0);
    rack.rebuild();
    shiftClickStepCell(rack, 36, 1);
    e = rack.selectedHitChanceAction();
    retitle(workspace, "Edited while hit chance was open");
    const Song external = songOf(workspace);
    undo = undoCount(workspace);
    rack.rebuild();
    if (e)
        e(25);
    expect(songOf(workspace) == external && undoCount(workspace) == undo,
           "A delayed hit-chance action overwrote a newer document revision.");

    shiftClickStepCell(rack, 36, 1);
    e = rack.selectedHitChanceAction();
    expect(static_cast<bool>(e), "The current hit-chance action did not recover after a document edit.");
    // Reopening the same song starts a new session whose source IDs match the old one. The stale
    // action must leave the undo count at 0.
    openStepsFixture(workspace, external);
    shiftClickStepCell(rack, 36, 1);
    e(25);
    expect(undoCount(workspace) == 0 && songOf(workspace) == external,
           "A delayed hit-chance action leaked into another session with matching source IDs.");
}

// The length action is checked first, then the locked hit at pitch 38, then three drags that
// outlive a newer revision, a track switch and a reopened document.
void checkLengthAndLocks(Rack& rack)
{
    Workspace& workspace = rack.workspace;
    const Song opened = songOf(workspace);

    std::function<void(int)> f = rack.patternLengthAction();
    expect(static_cast<bool>(f), "An editable Steps pattern did not expose its length action.");
    chooseId(rack.viewChooser, 2, 1);
    // f was captured before the bar range changed, so calling it must leave the opened song and
    // the empty undo history as they were.
    f(4);
    expect(undoCount(workspace) == 0 && songOf(workspace) == opened,
           "A retained Length menu changed a pattern after the visible bar range changed.");
    chooseId(rack.viewChooser, 1, 1);
    std::function<void(int)> g = rack.patternLengthAction();
    expect(static_cast<bool>(g), "The current Length action did not recover after a range change.");
    {
        // Headless dialogs are turned off only around the call, and the previous setting is
        // restored. The refusal then appears in the status text, where it is checked.
        const bool previous = workspace.showDialogsWhenHeadless;
        workspace.showDialogsWhenHeadless = false;
        g(4);
        workspace.showDialogsWhenHeadless = previous;
    }
    expect(songOf(workspace) == opened && undoCount(workspace) == 0 &&
               containsText(statusText(workspace), "Unlock this clip's notes"),
           "Growing the selected placement bypassed its locked-note protection: " + statusText(workspace));

    const Note locked = findPatternNote(workspace, "steps-locked");
    // Pitch 38 at step 0 holds the locked hit. A click, a finished slider drag and a direct chance
    // edit must all leave it equal to the saved note.
    clickStepCell(rack, 38, 0);
    expect(findPatternNote(workspace, "steps-locked") == locked, "Clicking a locked Steps hit deleted it.");
    shiftClickStepCell(rack, 38, 0);
    std::size_t undo = undoCount(workspace);
    dragSlider(rack, { 42 }, true);
    expect(undoCount(workspace) == undo && findPatternNote(workspace, "steps-locked") == locked,
           "The Steps velocity slider changed a locked hit.");
    expect(!rack.selectedHitChanceAction(), "A locked source note exposed an enabled hit-chance action.");
    rack.setSelectedHitChance(25);
    expect(undoCount(workspace) == undo && findPatternNote(workspace, "steps-locked") == locked,
           "Hit chance edited a locked source note.");

    // A drag that outlives a newer revision, another selected track and another document.
    auto p = stepCellCentre(rack, 36, 1);
    mouseDownAt(rack, p);
    mouseDragTo(rack, p, p.translated(0.0f, -10.0f));
    retitle(workspace, "Published during Steps drag");
    const Song external = songOf(workspace);
    undo = undoCount(workspace);
    rack.rebuild();
    mouseUpAt(rack, p, p.translated(0.0f, -10.0f));
    expect(undoCount(workspace) == undo && songOf(workspace) == external &&
               !rack.gestureContext.has_value() && !rack.draft.has_value(),
           "A stale Steps drag overwrote a newer project revision.");

    p = stepCellCentre(rack, 36, 1);
    mouseDownAt(rack, p);
    mouseDragTo(rack, p, p.translated(0.0f, -12.0f));
    const Song beforeSwitch = songOf(workspace);
    undo = undoCount(workspace);
    selectClip(workspace, 1);
    rack.rebuild();
    mouseUpAt(rack, p, p.translated(0.0f, -12.0f));
    expect(undoCount(workspace) == undo && songOf(workspace) == beforeSwitch && !rack.draft.has_value(),
           "A Steps drag followed selection onto another track.");

    selectClip(workspace, 0);
    rack.rebuild();
    p = stepCellCentre(rack, 36, 1);
    mouseDownAt(rack, p);
    mouseDragTo(rack, p, p.translated(0.0f, -10.0f));
    // The new document differs only in its title, so its event IDs match the dragged ones. The
    // release must still add no undo and leave no draft.
    Song different = songOf(workspace);
    different.title = "A different opened document";
    openDirectly(workspace, different);
    selectClip(workspace, 0);
    rack.rebuild();
    mouseUpAt(rack, p, p.translated(0.0f, -10.0f));
    expect(undoCount(workspace) == 0 && songOf(workspace) == different && !rack.draft.has_value(),
           "A Steps drag leaked into a newly opened document with matching event IDs.");
}

} // namespace

void runStepsEditChecks(Rack& rack)
{
    checkClicksAndVelocity(rack);
    checkHitChance(rack);
    checkLengthAndLocks(rack);
}

} // namespace quillvane::desktop::steps_check
