// The take editor window while a real comp preparation runs: Cancel processing keeps the private
// draft in view; closing the window while busy cancels the job and drops the draft; a window
// reopened before the job retires shows its stale choices disabled, and a clean, current editor
// once it has. Private input typed before an Undo that removes every take survives until an
// explicit Reload, after which Redo brings the takes back.

#include "selfcheck/recording/PunchLoopRecordingChecks.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"

#include "selfcheck/recording/NamedComponent.h"

#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingState.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

// These accessible names are how findNamedComponent locates the panel's controls. If a control is
// renamed, its lookup returns null and the check fails as "missing" or "unavailable".
constexpr const char* groupBoxName = "Recorded take group";
constexpr const char* phraseFieldName = "Phrase start relative to recording";
constexpr const char* crossfadeFieldName = "Crossfade duration in milliseconds";
constexpr const char* closeButtonName = "Close take editor or cancel processing";
constexpr const char* reloadButtonName = "Reload project choices";

// Bounds the wait for the cancelled job to retire. Waiting in 5 ms dispatch slices allows at most
// about 3,000 slices before "Comp cancellation did not retire" is thrown.
constexpr double retireLimitMs = 15'000.0;
constexpr int retireSliceMs = 5;

// Every failed expectation ends the whole check at once, through std::runtime_error prefixed with
// the check's name; nothing is printed.
void require(bool condition, const std::string& detail)
{
    if (!condition)
        throw std::runtime_error("Comp close/reopen check: " + detail);
}

// Null when no window exists or its content is not a RecordingTakeEditorPanel, so callers must
// test the result before using it.
RecordingTakeEditorPanel* takeEditorPanel(Workspace& workspace)
{
    return workspace.takeEditorWindow != nullptr
               ? dynamic_cast<RecordingTakeEditorPanel*>(workspace.takeEditorWindow->getContentComponent())
               : nullptr;
}

// Null both when no component has the name and when the named component is of another type.
template <typename Control>
Control* findControl(juce::Component& panel, const char* name)
{
    return dynamic_cast<Control*>(findNamedComponent(panel, name));
}

// The button when it exists, is enabled with its parents, and has a click handler.
juce::Button* pressableButton(juce::Component& panel, const char* name)
{
    auto* button = findControl<juce::Button>(panel, name);
    if (button == nullptr || !button->isEnabled() || !button->onClick)
        return nullptr;
    return button;
}

// Visibility matters as well as existence, because TakeEditorHider and closing hide the window
// while the Workspace still holds it.
bool takeEditorShown(const Workspace& v)
{
    return v.takeEditorWindow != nullptr && v.takeEditorWindow->isVisible();
}

// Hides the take editor window however the check ends; the Workspace keeps it.
struct TakeEditorHider
{
    Workspace& workspace;
    ~TakeEditorHider()
    {
        if (workspace.takeEditorWindow != nullptr)
            workspace.takeEditorWindow->setVisible(false);
    }
};

// True only while the editor holds a captured context that the document session still accepts as
// current, so an edit, Undo or Reload that outdates the context makes it false.
bool sessionCurrent(Workspace& v)
{
    return v.takeEditorContext.has_value() && v.documentSession.isCurrent(*v.takeEditorContext);
}

// Counts 0 when there is no companion or it holds no recording state, so the final comparison
// works even after Undo removes every take.
std::size_t groupCount(const std::shared_ptr<const RecordingSessionState>& companion)
{
    return companion != nullptr && companion->state ? companion->state->groups.size() : 0;
}

} // namespace

// Preconditions: a headless workspace, a draft whose groupId names a retained group, Undo history
// that is not empty, and an initial project without retained takes. Any unmet condition throws.
void compCloseReopenCheck(Workspace& v, const RecordingComp& draft)
{
    require(v.headless, "The synthetic check cannot run in a user workspace.");

    // These snapshots are compared at the end. The recording resources are compared by shared_ptr
    // identity, so even an equal copy counts as a change.
    const Song before = v.documentSession.song();
    const std::shared_ptr<const RecordingSessionState> companion = v.documentSession.recordingResources();
    const std::size_t undoSteps = v.documentSession.undoStepCount();
    // Declared before the editor opens, so the window is hidden whichever require throws.
    const TakeEditorHider hider { v };
    v.showRecordingTakeEditor({});

    RecordingTakeEditorPanel* panel = takeEditorPanel(v);
    require(panel != nullptr && companion != nullptr && companion->state.has_value(),
            "Retained groups did not open.");

    auto* groupBox = findControl<juce::ComboBox>(*panel, groupBoxName);
    auto* phraseField = findControl<juce::TextEditor>(*panel, phraseFieldName);
    auto* crossfadeField = findControl<juce::TextEditor>(*panel, crossfadeFieldName);
    require(groupBox != nullptr && phraseField != nullptr && crossfadeField != nullptr,
            "Required comp controls are missing.");

    const auto& groups = companion->state->groups;
    // The combo item ids are 1-based: a match at groups[2] gives item 3. The value stays 0 when no
    // group matches, and the loop stops at the first match.
    int groupItem = 0;
    for (std::size_t index = 0; index < groups.size() && groupItem == 0; ++index)
        if (groups[index].id == draft.groupId)
            groupItem = static_cast<int>(index) + 1;
    require(groupItem != 0, "The proposed comp has no retained group.");
    groupBox->setSelectedId(groupItem, juce::sendNotificationSync);

    // The unusual values "0.001" and "-" mark private input that can be recognised later. Passing
    // false sets the text without sending a change message.
    phraseField->setText("0.001", false);
    crossfadeField->setText("-", false);

    // Starts a real background preparation, which the check requires to be running before it
    // cancels anything.
    v.applyRecordingComp(draft);
    require(v.jobRunning.load() && panel->isProcessing(), "A real comp preparation was not started.");

    juce::Button* cancelButton = pressableButton(*panel, closeButtonName);
    require(cancelButton != nullptr, "Cancel processing is unavailable.");
    // The handler is invoked directly, so the button's position and layout play no part.
    cancelButton->onClick();

    require(takeEditorShown(v) && v.takeEditorContext.has_value() && panel->isProcessing() &&
                phraseField->getText() == "0.001" && crossfadeField->getText() == "-" &&
                panel->hasPrivateDraft(),
            "Cancel processing discarded the still-visible private draft.");

    // The optional seam runs right after closing, before the close is judged, so other checks can
    // act on the busy, closed state.
    v.takeEditorWindow->closeButtonPressed();
    if (punchLoopCheckSeams().afterBusyTakeEditorClose)
        punchLoopCheckSeams().afterBusyTakeEditorClose(v);
    require(!takeEditorShown(v) && !v.takeEditorContext.has_value() && v.jobCancelRequested.load(),
            "Closing a busy comp window failed to cancel and discard its private draft.");

    // The panel and its controls are looked up again, because reopening may create a new panel,
    // and the old pointers would then describe the closed one.
    v.showRecordingTakeEditor({});
    panel = takeEditorPanel(v);
    groupBox = panel != nullptr ? findControl<juce::ComboBox>(*panel, groupBoxName) : nullptr;
    phraseField = panel != nullptr ? findControl<juce::TextEditor>(*panel, phraseFieldName) : nullptr;
    crossfadeField = panel != nullptr ? findControl<juce::TextEditor>(*panel, crossfadeFieldName) : nullptr;
    require(takeEditorShown(v) && panel != nullptr && groupBox != nullptr && phraseField != nullptr &&
                crossfadeField != nullptr && panel->isProcessing() && !groupBox->isEnabled(),
            "Reopening a retiring comp enabled stale choices before cancellation completed.");

    // Running the dispatch loop lets the messages that retire the job be delivered; the loop ends
    // when the job stops or after 15 seconds.
    const double deadline = juce::Time::getMillisecondCounterHiRes() + retireLimitMs;
    while (v.jobRunning.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(retireSliceMs);
    require(!v.jobRunning.load() && !panel->isProcessing(), "Comp cancellation did not retire.");

    // After retiring, the reopened editor must list every retained group again and must have
    // dropped both marker inputs.
    require(groupBox->isEnabled() && static_cast<std::size_t>(groupBox->getNumItems()) == groups.size() &&
                phraseField->isEnabled() && phraseField->getText() != "0.001" &&
                crossfadeField->getText() != "-" && !panel->hasPrivateDraft() && sessionCurrent(v),
            "A reopened cancelled comp did not reload retained groups or resurrected its discarded input.");

    require(v.documentSession.song() == before && v.documentSession.recordingResources() == companion &&
                v.documentSession.undoStepCount() == undoSteps,
            "Cancelled comp close/reopen changed music, original sources, choices or Undo.");
    // Without at least one Undo step, the Undo, Reload and Redo sequence that follows would prove
    // nothing.
    require(undoSteps != 0, "The recorded fixture has no Undo history.");

    // New private input typed before Undo; it must survive the refresh and disappear only on
    // Reload.
    phraseField->setText("0.002", false);
    // Undoing every recorded step must reach a project with no retained recordings; otherwise an
    // empty Reload cannot be tested.
    for (std::size_t step = 0; step < undoSteps; ++step)
        require(v.documentSession.undo(), "The recorded fixture could not undo to its original project.");
    const Song original = v.documentSession.song();
    require(v.documentSession.recordingResources() == nullptr,
            "The fixture's initial project unexpectedly retains takes.");

    // After refreshing, the stale choices are disabled, but the typed text stays until the user
    // asks for a reload.
    v.refreshTakeChoices();
    require(!groupBox->isEnabled() && phraseField->getText() == "0.002",
            "Undo discarded the private range before explicit Reload.");

    juce::Button* reloadButton = pressableButton(*panel, reloadButtonName);
    require(reloadButton != nullptr, "Explicit reload is unavailable after Undo removes takes.");
    // Reload must empty and disable the choices and clear the draft while leaving history intact:
    // with 3 undo steps, Undo shows 0 and Redo shows 3.
    reloadButton->onClick();

    require(groupBox->getNumItems() == 0 && !groupBox->isEnabled() && phraseField->getText().isEmpty() &&
                !phraseField->isEnabled() && !panel->hasPrivateDraft() && sessionCurrent(v) &&
                v.documentSession.song() == original && v.documentSession.recordingResources() == nullptr &&
                v.documentSession.undoStepCount() == 0 && v.documentSession.redoStepCount() == undoSteps,
            "Reload after Undo resurrected takes, retained stale input or changed project/history.");

    // Redoing every step must restore the song and the same resources pointer that existed before
    // the check.
    for (std::size_t step = 0; step < undoSteps; ++step)
        require(v.documentSession.redo(), "Reload destroyed the retained takes' Redo history.");

    // Without this refresh the panel would still show the empty choices from the Reload; with it,
    // the item count must match the restored groups.
    v.refreshTakeChoices();
    require(v.documentSession.song() == before && v.documentSession.recordingResources() == companion &&
                v.documentSession.undoStepCount() == undoSteps && !panel->hasPrivateDraft() &&
                groupBox->isEnabled() &&
                static_cast<std::size_t>(groupBox->getNumItems()) == groupCount(companion),
            "Redo after empty Reload lost music, sources or current take choices.");
}

} // namespace quillvane::desktop
