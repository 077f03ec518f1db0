// The Piano actions check: with the real buttons, dialog and undo history, "Snap to Scale" moves
// only the selected unlocked note, "Random Velocity" refuses every amount that is not a whole
// number from 0 to 32, changes nothing when cancelled, keeps inside its bounds and MIDI's, and
// refuses a dialog gone stale; each edit is one Undo step. The floating Piano keeps both action
// buttons fully labelled.

#include "selfcheck/desktop/FixtureNotes.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/pianoroll/PianoRoll.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Indices for the dock and editor panel calls. Piano is the panel under test, while Mixer and
// Steps take its place in the editor.
constexpr int pianoPanelIndex = 1;
constexpr int mixerPanelIndex = 3;
constexpr int stepsPanelIndex = 5;
// Upper bound in milliseconds for one dialog drive, counted from the drive's start; every wait
// inside that drive shares it.
constexpr std::uint32_t dialogLimitMs = 9'999;
// Result codes passed to exitModalState: 1 stands for Apply and 0 for Cancel.
constexpr int applyResult = 1;
constexpr int cancelResult = 0;
// Random velocities can leave every note where it was, so Apply is retried up to this many times
// until the song changes.
constexpr int maximumApplyAttempts = 8;
// Texts searched for in the warning box's description and the status line after a refused Apply.
const juce::String invalidAmount = "Enter a whole number from 0 to 32.";
const juce::String staleWarning = "The project, selected notes or Piano window changed.";

// What a dialog drive reports when it fails.
struct RandomVelocityDialogContext
{
    juce::String amount;
    int result = 0;
    juce::String expectedWarning;
    // Held by reference, so a context must not outlive the workspace; its status line is read when
    // a failure is raised.
    Workspace& workspace;
};

// In JUCE, modal index 0 is the most recently shown modal component; the function returns null
// when nothing is modal.
juce::Component* topmostModal()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    return manager->getNumModalComponents() > 0 ? manager->getModalComponent(0) : nullptr;
}

[[noreturn]] void raiseRandomVelocityFailure(const RandomVelocityDialogContext& context,
                                             const std::string& reason)
{
    const juce::Component* modal = topmostModal();
    // The message records the drive's inputs plus the top modal's name and the status text, so a
    // timeout shows which dialog, if any, was still up.
    throw std::runtime_error("Random Velocity " + reason + ": amount=" + context.amount.toStdString() +
                             ", result=" + std::to_string(context.result) +
                             ", expected warning=" + context.expectedWarning.toStdString() +
                             ", modal=" + (modal != nullptr ? modal->getName().toStdString() : "none") +
                             ", status=" + context.workspace.statusLine.getText().toStdString());
}

// Empty until the component's modal state ends; then its result code.
std::shared_ptr<std::optional<int>> observeModalResult(juce::Component& component)
{
    // The optional is shared so the callback, which runs when the modal state ends, can still
    // write the code after this function returns.
    auto result = std::make_shared<std::optional<int>>();
    juce::ModalComponentManager::getInstance()->attachCallback(
        &component, juce::ModalCallbackFunction::create([result](int code) { *result = code; }));
    return result;
}

void pumpOneMillisecond()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

bool pastDeadline(std::uint32_t start)
{
    // Unsigned subtraction keeps the elapsed time right if the millisecond counter wraps.
    return juce::Time::getMillisecondCounter() - start > dialogLimitMs;
}

// Everything posted before this call has run when it returns.
void waitForMessageQueueBarrier(std::uint32_t start, const RandomVelocityDialogContext& context)
{
    // The message queue runs in order, so once this posted callback has run, everything posted
    // before it has run too.
    auto delivered = std::make_shared<bool>(false);
    // A false return means nothing was posted and the wait could never end, so the drive fails at
    // once.
    if (!juce::MessageManager::callAsync([delivered] { *delivered = true; }))
        raiseRandomVelocityFailure(context, "queue barrier failed");
    while (!*delivered)
    {
        if (pastDeadline(start))
            raiseRandomVelocityFailure(context, "queue barrier timed out");
        pumpOneMillisecond();
    }
}

void waitForResult(const std::shared_ptr<std::optional<int>>& result, std::uint32_t start,
                   const RandomVelocityDialogContext& context, const std::string& reason)
{
    while (!result->has_value())
    {
        if (pastDeadline(start))
            raiseRandomVelocityFailure(context, reason);
        pumpOneMillisecond();
    }
}

juce::AlertWindow& openRandomVelocityDialog(Workspace& workspace)
{
    // A modal left over from an earlier step would be taken for the new dialog by topmostModal.
    expect(topmostModal() == nullptr, "A previous dialog remained open before Random Velocity.");
    workspace.showRandomVelocity();
    auto* dialog = dynamic_cast<juce::AlertWindow*>(topmostModal());
    expect(dialog != nullptr && dialog->getName() == "Random Velocity",
           "Random Velocity did not open its actual dialog.");
    // The default amount 8 must be in the field before the test types its own value.
    expect(dialog->getTextEditorContents("amount") == "8", "Random Velocity lost its default variation.");
    return *dialog;
}

void driveRandomVelocityDialog(Workspace& workspace, juce::AlertWindow& dialog, const juce::String& amount,
                               int result, const juce::String& expectedWarning, bool delayedDismissal)
{
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    const RandomVelocityDialogContext context { amount, result, expectedWarning, workspace };
    // The observer is attached before the modal state ends, so the result code cannot be missed.
    const auto observed = observeModalResult(dialog);
    if (auto* editor = dialog.getTextEditor("amount"))
        editor->setText(amount, false);
    // Delayed dismissal closes the dialog 30 ms later from a timer, so work queued in the
    // meantime, such as a replaced document, runs first. SafePointer skips the close if the dialog
    // is already gone.
    if (delayedDismissal)
        juce::Timer::callAfterDelay(30,
                                    [shown = juce::Component::SafePointer<juce::AlertWindow>(&dialog), result]
                                    {
                                        if (shown != nullptr)
                                            shown->exitModalState(result);
                                    });
    else
        dialog.exitModalState(result);
    waitForResult(observed, start, context, "dialog callback timed out");
    // A different code means something other than this drive closed the dialog.
    if (**observed != result)
        raiseRandomVelocityFailure(context, "dialog returned an unexpected result");
    // The barrier lets the workspace finish handling the result, including posting any warning,
    // before the checks below look.
    waitForMessageQueueBarrier(start, context);

    // An empty expectedWarning means no box may open; a modal left open then fails the final
    // check.
    if (expectedWarning.isNotEmpty())
    {
        while (topmostModal() == nullptr)
        {
            if (pastDeadline(start))
                raiseRandomVelocityFailure(context, "expected warning did not open");
            pumpOneMillisecond();
        }
        auto* warning = dynamic_cast<juce::AlertWindow*>(topmostModal());
        // The warning must be the application's own warning-icon alert, carry the text in both its
        // description and the status line, and be the only modal.
        if (warning == nullptr || warning->getName() != "Quillvane" ||
            warning->getAlertType() != juce::MessageBoxIconType::WarningIcon ||
            !warning->getDescription().contains(expectedWarning) ||
            !workspace.statusLine.getText().contains(expectedWarning) ||
            juce::ModalComponentManager::getInstance()->getNumModalComponents() != 1)
            raiseRandomVelocityFailure(context, "unexpected warning");
        const auto dismissed = observeModalResult(*warning);
        // Dismisses the warning with code 0 and waits for it to close, so the next drive starts
        // with no modal.
        warning->exitModalState(0);
        waitForResult(dismissed, start, context, "warning dismissal timed out");
        waitForMessageQueueBarrier(start, context);
    }
    if (topmostModal() != nullptr)
        raiseRandomVelocityFailure(context, "left an unexpected dialog open");
}

const MidiPattern& actionsFocusedPattern(const Workspace& workspace)
{
    // Fails the check when there is no Piano roll or when it has no focused pattern.
    const MidiPattern* pattern =
        workspace.pianoRoll != nullptr ? workspace.pianoRoll->focusedPattern() : nullptr;
    expect(pattern != nullptr, "The Piano actions fixture has no focused pattern.");
    return *pattern;
}

// The notes of the pattern with this id in `song` (empty when there is none).
std::vector<Note> notesOf(const Song& song, const std::string& patternId)
{
    // The first pattern with a matching id wins.
    for (const auto& pattern : song.patterns)
        if (pattern.id == patternId)
            return pattern.notes.asVector();
    return {};
}

void selectNoteAlone(Workspace& workspace, std::size_t index)
{
    const std::vector<Note> notes = actionsFocusedPattern(workspace).notes.asVector();
    expect(index < notes.size(), "The Piano actions fixture lost a note.");
    // Selects through a rectangle equal to the chosen note's bounds; index counts notes in the
    // focused pattern's order.
    workspace.pianoRoll->selectInRect(workspace.pianoRoll->noteBounds(notes[index]), false);
}

void pumpWhileBusy(Workspace& workspace)
{
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // Unlike the dialog waits, this returns at once when no job is running, and it gives up after
    // 10,000 ms.
    while (workspace.jobRunning.load())
    {
        if (juce::Time::getMillisecondCounter() - start >= 10'000)
            throw std::runtime_error("Piano test preparation timed out.");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
}

void checkSnapToScale(Workspace& workspace)
{
    // Only the first note, at pitch 61, is selected. Snapping must move it to 60 and leave the
    // other notes and every other field as in the reference.
    selectNoteAlone(workspace, 0);
    const Song reference = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    const std::string patternId = actionsFocusedPattern(workspace).id;
    // Calls onClick directly, as a click on the button would.
    workspace.snapToScaleButton.onClick();
    std::vector<Note> expected = notesOf(reference, patternId);
    expect(!expected.empty(), "Snap to Scale changed an unselected/locked note or expression.");
    expected.front().pitch = 60;
    expect(actionsFocusedPattern(workspace).notes.asVector() == expected,
           "Snap to Scale changed an unselected/locked note or expression.");
    // One button press must make exactly one Undo step, and one Undo must bring back the whole
    // song.
    expect(undoCount(workspace) == undo + 1, "Snap to Scale did not create exactly one Undo edit.");
    workspace.undoButton.onClick();
    expect(songOf(workspace) == reference, "Snap to Scale Undo did not restore the full document.");
}

void checkFloatingLabels(Workspace& workspace)
{
    selectNoteAlone(workspace, 0);
    // Floats the Piano and puts the Mixer in the docked editor, so the buttons must show inside
    // the floating window.
    workspace.floatPanel(pianoPanelIndex, true);
    workspace.setEditorPanel(mixerPanelIndex);
    DockPanel& piano = *workspace.dockPanels[pianoPanelIndex];
    // Checks at a small and a larger window size; 106 and 138 are the minimum widths required of
    // the two buttons.
    for (const auto& size : { juce::Point<int>(720, 430), juce::Point<int>(960, 640) })
    {
        piano.setSize(size.x, size.y);
        expect(workspace.snapToScaleButton.isShowing() && workspace.randomVelocityButton.isShowing() &&
                   workspace.snapToScaleButton.getWidth() >= 106 &&
                   workspace.randomVelocityButton.getWidth() >= 138,
               "Floating Piano lost its full action labels.");
    }
}

void checkRandomVelocity(Workspace& workspace)
{
    // Each entry pairs an amount typed into the dialog with whether Apply must show invalidAmount;
    // "0" is refused without a warning.
    struct Refused
    {
        const char* amount;
        bool warns;
    };
    for (const Refused& entry : { Refused { "0", false }, Refused { "-1", true }, Refused { "33", true },
                                  Refused { "1.5", true }, Refused { "abc", true }, Refused { "", true },
                                  Refused { "999999999999999999999999999999", true } })
    {
        const Song before = songOf(workspace);
        const std::size_t undo = undoCount(workspace);
        juce::AlertWindow& dialog = openRandomVelocityDialog(workspace);
        // Each case presses Apply; the song and the undo count must stay as they were.
        driveRandomVelocityDialog(workspace, dialog, entry.amount, applyResult,
                                  entry.warns ? invalidAmount : juce::String(), false);
        expect(songOf(workspace) == before && undoCount(workspace) == undo,
               "Zero/invalid velocity variation modified the project or Undo.");
    }

    const Song reference = songOf(workspace);
    // Cancelling with the largest allowed amount must leave the song as it was.
    driveRandomVelocityDialog(workspace, openRandomVelocityDialog(workspace), "32", cancelResult, {}, false);
    expect(songOf(workspace) == reference, "Cancelling Random Velocity changed music.");

    const std::size_t undo = undoCount(workspace);
    // The loop stops as soon as the song differs from the reference. A pass that changes nothing
    // must add no Undo step, since the total must be undo + 1.
    for (int attempt = 0; attempt < maximumApplyAttempts && songOf(workspace) == reference; ++attempt)
        driveRandomVelocityDialog(workspace, openRandomVelocityDialog(workspace), "32", applyResult, {},
                                  false);
    expect(!(songOf(workspace) == reference) && undoCount(workspace) == undo + 1,
           "Random Velocity Apply never committed a selected-note change as one Undo edit.");

    const std::string patternId = actionsFocusedPattern(workspace).id;
    std::vector<Note> after = actionsFocusedPattern(workspace).notes.asVector();
    const std::vector<Note> before = notesOf(reference, patternId);
    expect(!after.empty() && after.size() == before.size(),
           "Random Velocity modified unselected notes or expression.");
    // Only the first note is selected here. Its velocity must move by at most 32 and stay within
    // 1..127, so a starting 80 may end anywhere from 48 to 112.
    const int changed = after.front().velocity;
    expect(std::abs(changed - before.front().velocity) <= 32 && changed >= 1 && changed <= 127,
           "Random Velocity exceeded its requested bounds.");
    // Putting back the one allowed change makes the rest comparable field by field.
    after.front().velocity = before.front().velocity;
    expect(after == before, "Random Velocity modified unselected notes or expression.");
    workspace.undoButton.onClick();
    expect(songOf(workspace) == reference, "Random Velocity Undo did not restore the project.");

    // At MIDI's edges: every note selected, the locked one too.
    std::vector<Note> boundary = actionsFocusedPattern(workspace).notes.asVector();
    // Velocities of 1 and 127 at the two ends: a change of up to 32 must still stay inside MIDI's
    // limits.
    boundary.front().velocity = 1;
    boundary.back().velocity = 127;
    workspace.replacePatternNotes(boundary);
    // Reread after replacePatternNotes so the comparison uses the notes as they were stored.
    boundary = actionsFocusedPattern(workspace).notes.asVector();
    workspace.pianoRoll->selectAll();
    const Song boundaryReference = songOf(workspace);
    driveRandomVelocityDialog(workspace, openRandomVelocityDialog(workspace), "32", applyResult, {}, false);
    std::vector<Note> randomized = actionsFocusedPattern(workspace).notes.asVector();
    expect(randomized.size() == boundary.size(), "Boundary randomization changed other note expression.");
    for (std::size_t i = 0; i < randomized.size(); ++i)
    {
        const int velocity = randomized[i].velocity;
        // Every note must stay within 1..127 and within 32 of its start. A locked note must keep
        // its velocity even though it is selected.
        expect(velocity >= 1 && velocity <= 127 && std::abs(velocity - boundary[i].velocity) <= 32 &&
                   (!boundary[i].locked || velocity == boundary[i].velocity),
               "Random Velocity exceeded a MIDI boundary or changed a locked note.");
        randomized[i].velocity = boundary[i].velocity;
    }
    expect(randomized == boundary, "Boundary randomization changed other note expression.");
    // Randomizing may have left every velocity unchanged and added no step, so the first Undo only
    // runs when the song changed. The second Undo is expected to take back the boundary
    // velocities.
    if (!(songOf(workspace) == boundaryReference))
        workspace.undoButton.onClick();
    workspace.undoButton.onClick();
    expect(songOf(workspace) == reference, "Boundary velocity Undo lost the original project.");
}

// A dialog that went stale before its Apply: each refuses with the warning and changes nothing.
void checkStaleDialogs(Workspace& workspace)
{
    // The reference is taken before any stale case, and every case must leave the song equal to
    // it.
    const Song reference = songOf(workspace);
    selectNoteAlone(workspace, 0);
    // Each case presses Apply with 32 and expects the stale warning; only case e uses delayed
    // dismissal.
    const auto drive =
        [&workspace, &reference](juce::AlertWindow& dialog, bool delayed, const std::string& failure)
    {
        driveRandomVelocityDialog(workspace, dialog, "32", applyResult, staleWarning, delayed);
        expect(songOf(workspace) == reference, failure);
    };

    // a: docked while the dialog was open.
    {
        juce::AlertWindow& dialog = openRandomVelocityDialog(workspace);
        // The Piano is still floating from checkFloatingLabels; docking it while the dialog is
        // open makes the dialog stale.
        workspace.floatPanel(pianoPanelIndex, false);
        drive(dialog, false, "Docking allowed a stale floating Random Velocity edit.");
    }
    // b: the floating Piano hidden.
    {
        workspace.setEditorPanel(pianoPanelIndex);
        workspace.floatPanel(pianoPanelIndex, true);
        juce::AlertWindow& dialog = openRandomVelocityDialog(workspace);
        // Hides the floating Piano while the dialog is open.
        workspace.showPanel(pianoPanelIndex, false);
        drive(dialog, false, "Closing Piano allowed a stale Random Velocity edit.");
    }
    // c: Steps took the docked Piano's place.
    {
        workspace.floatPanel(pianoPanelIndex, false);
        workspace.setEditorPanel(pianoPanelIndex);
        juce::AlertWindow& dialog = openRandomVelocityDialog(workspace);
        // Replaces the docked Piano with Steps in the editor while the dialog is open.
        workspace.setEditorPanel(stepsPanelIndex);
        drive(dialog, false, "Switching to Steps allowed a stale Piano edit.");
    }
    // d: another note selected.
    {
        workspace.setEditorPanel(pianoPanelIndex);
        juce::AlertWindow& dialog = openRandomVelocityDialog(workspace);
        // Selects the last note instead of the first while the dialog is open.
        selectNoteAlone(workspace, actionsFocusedPattern(workspace).notes.size() - 1);
        drive(dialog, false, "Changing the note selection allowed a stale Random Velocity edit.");
    }
    // e: the document replaced; the dialog answers late.
    {
        selectNoteAlone(workspace, 0);
        juce::AlertWindow& dialog = openRandomVelocityDialog(workspace);
        // Reopening the reference song replaces the document. The refused Apply must then leave
        // the new history with no Undo step.
        workspace.documentSession.open(reference, std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        // Delayed dismissal lets the document replacement be handled before the stale Apply
        // arrives.
        drive(dialog, true, "A replaced document accepted a stale Random Velocity edit.");
        expect(undoCount(workspace) == 0, "A replaced document accepted a stale Random Velocity edit.");
    }
}

} // namespace

void runPianoActionsChecks()
{
    auto workspace = std::make_unique<Workspace>(true);
    // Refused commands must open the warning box the dialog driver looks for; whatever the flag
    // was comes back on every way out, before the Workspace goes.
    struct FlagRestore
    {
        bool& flag;
        bool previous;
        ~FlagRestore() { flag = previous; }
    } const restore { workspace->showDialogsWhenHeadless, workspace->showDialogsWhenHeadless };
    workspace->showDialogsWhenHeadless = true;

    // Lets any startup job finish before the timer stops and the workspace is sized.
    pumpWhileBusy(*workspace);
    workspace->stopTimer();
    workspace->showStartPage(false);
    workspace->setSize(1'024, 640);
    workspace->setEditorPanel(pianoPanelIndex);

    expect(workspace->editingAllowed(), "Piano test preparation timed out.");
    // Key 0, scale id 0 and minor switched off set the scale that checkSnapToScale snaps to.
    workspace->edit(
        [](Song& song)
        {
            song.settings.key = 0;
            song.settings.scaleId = 0;
            song.settings.minor = false;
        });
    // Three notes at ticks 0, 960 and 1,920, with pitches 61, 63 and 66 and velocities 80, 90 and
    // 75; the first is the note the single-note checks select.
    workspace->replacePatternNotes({ fixtureNote(0, 61, 80, false, 0.7f, 2, 7),
                                     fixtureNote(960, 63, 90, true, 1.0f, 1, 0),
                                     fixtureNote(1'920, 66, 75, false, 1.0f, 1, 0) });

    // Order matters here. checkFloatingLabels leaves the Piano floating for the first stale case
    // to dock, and checkRandomVelocity ends with the song back at its reference.
    checkSnapToScale(*workspace);
    checkFloatingLabels(*workspace);
    checkRandomVelocity(*workspace);
    checkStaleDialogs(*workspace);

    // Shuts down the live engine and unloads the engine before the workspace and the flag guard
    // are destroyed.
    workspace->liveEngine.disable();
    workspace->engine.unload();
}

} // namespace quillvane::desktop
