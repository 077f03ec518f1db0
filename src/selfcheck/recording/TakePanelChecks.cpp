// The take editor walked through a whole comp edit, and unfinished typed text kept private
// through a project change until an explicit reload discards it.

#include "selfcheck/recording/RecordingPanelChecks.h"

#include "recording/RecordingStateValidation.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <string>

namespace quillvane::desktop::recordingpanels
{
namespace
{

// Every lookup below reaches a panel control through one of these accessible names, so each string
// has to stay identical to the name the panel gives that control.
const juce::String groupChoice = "Recorded take group";
const juce::String passChoice = "Pass for selected phrase, or explicit silence";
const juce::String phraseStart = "Phrase start relative to recording";
const juce::String phraseEnd = "Exclusive phrase end relative to recording";
const juce::String units = "Phrase position units";
const juce::String choosePhrase = "Choose pass for phrase";
const juce::String crossfade = "Crossfade duration in milliseconds";
const juce::String curveControlName = "Comp crossfade curve";
const juce::String setCrossfades = "Set audio comp crossfades";
const juce::String applyComp = "Apply comp to project";
const juce::String reloadChoices = "Reload project choices";
const juce::String closeEditor = "Close take editor or cancel processing";

// Goes through findPanelButton, so it only answers for buttons; combo boxes and text editors are
// checked directly further down.
bool isControlEnabled(juce::Component& panel, const juce::String& name)
{
    return findPanelButton(panel, name).isEnabled();
}

// Types the start field before the end field, each through typePanelText, leaving both as plain
// typed draft text.
void typePhrase(juce::Component& panel, const juce::String& start, const juce::String& end)
{
    typePanelText(panel, phraseStart, start);
    typePanelText(panel, phraseEnd, end);
}

} // namespace

// Walks one panel through a whole comp edit in order: pick a phrase, set crossfades, apply, then
// the invalid, keyboard, cancel, stale, processing and explicit-silence paths. Each step relies on
// the panel state the step before left.
void takePanelChecks()
{
    // The fixture is const and `reference` is a copy, so the comparisons at each publishing point
    // prove the panel only proposes comps through its callback and never mutates the caller's
    // state.
    const RecordingState fixture = linkedTakeState(false);
    const RecordingState reference = fixture;
    // Counters for the apply, reload and close callbacks. Each check compares them with exact
    // expected values, so an extra publish or close fails the step.
    int applied = 0;
    RecordingComp lastComp;
    int reloads = 0;
    int closes = 0;

    RecordingTakeEditorPanel panel(
        fixture,
        [&](const RecordingComp& comp)
        {
            ++applied;
            lastComp = comp;
        },
        [&] { ++reloads; }, [&] { ++closes; }, {}, {}, {});
    panel.setSize(680, 500);
    RecordingState accepted;
    // The reload hands the panel a fresh copy of `accepted`. That is default-constructed here, but
    // it is set at the first Apply before the first reload runs.
    const auto reload = [&] { panel.reloadProjectChoices(RecordingState(accepted), {}); };

    expectPanelCheck(!panel.hasPrivateDraft(),
                     "An untouched take editor is incorrectly treated as a private draft.");
    juce::ComboBox& passes = findPanelComboBox(panel, passChoice);
    // Combo ids are one-based, so id 1 is the first pass. The pass selector must start on it for
    // this fixture's current comp.
    expectPanelCheck(passes.getSelectedId() == 1,
                     "The pass selector does not identify the currently audible single-pass comp.");
    expectPanelCheck(!isControlEnabled(panel, applyComp), "An unchanged comp is applicable.");
    expectPanelCheck(!passes.isItemEnabled(4), "A missing linked pass can be selected.");

    // Item 2 is the second pass (passes[1] below). Units item 2 is checked later to keep typed
    // values as exact positions: 123 comes back as segment start 123.
    choosePanelItem(panel, passChoice, 2);
    choosePanelItem(panel, units, 2);
    typePhrase(panel, "123", "40001");
    expectPanelCheck(panel.hasPrivateDraft(),
                     "Typed phrase positions can be discarded by a background refresh.");
    clickPanelButton(panel, choosePhrase);
    expectPanelCheck(applied == 0 && fixture == reference,
                     "Choosing a phrase published or changed the accepted state.");
    expectPanelCheck(isControlEnabled(panel, applyComp), "A changed private draft cannot be applied.");

    // At the fixture's source rate, the 1 ms typed here must become 48 frames for each transition
    // in the check below.
    typePanelText(panel, crossfade, "1");
    choosePanelItem(panel, curveControlName, 2);
    clickPanelButton(panel, setCrossfades);
    expectPanelCheck(applied == 0 && fixture == reference,
                     "Setting crossfades published or changed the accepted state.");

    // Only Apply publishes. Choosing the phrase and setting crossfades left `applied` at 0.
    clickPanelButton(panel, applyComp);
    expectPanelCheck(applied == 1, "Apply did not publish exactly one proposed comp.");
    // Becomes the accepted project state for every later reload, as if the project had taken this
    // comp.
    accepted = stateWithComp(fixture, lastComp);
    const auto phrase = std::find_if(lastComp.segments.begin(), lastComp.segments.end(),
                                     [](const RecordingCompSegment& segment)
                                     { return segment.start == 123 && segment.end == 40'001; });
    expectPanelCheck(phrase != lastComp.segments.end(), "The panel changed an exact phrase boundary.");
    expectPanelCheck(phrase->passId == fixture.groups.front().passes[1].id && phrase->sourceStart == 123,
                     "Phrase selection changed its pass or exact source offset.");
    // The phrase 123 to 40,001 lies strictly inside the group, which ends at 48,000. That leaves
    // segments before, on and after it, so there are two boundaries and thus exactly two
    // transitions.
    expectPanelCheck(lastComp.transitions.size() == 2 &&
                         std::all_of(lastComp.transitions.begin(), lastComp.transitions.end(),
                                     [](const RecordingCompTransition& transition) {
                                         return transition.lengthFrames == 48 &&
                                                transition.curve == RecordingCrossfadeCurve::equalPower;
                                     }),
                     "The panel did not create the requested source-rate crossfades.");
    // A dashed UUID is 32 hex digits plus 4 dashes, 36 characters in all.
    expectPanelCheck(std::all_of(lastComp.segments.begin(), lastComp.segments.end(),
                                 [](const RecordingCompSegment& segment) { return segment.id.size() == 36; }),
                     "The panel generated an undashed recording UUID.");

    // Returns the panel to the just-applied comp with no draft before the invalid-input cases.
    reload();
    choosePanelItem(panel, units, 2);
    choosePanelItem(panel, passChoice, 2);
    choosePanelItem(panel, passChoice, 3);
    expectPanelCheck(panel.hasPrivateDraft(),
                     "A pending pass selection can be discarded by a background refresh.");
    // The partial pass has no input on the right destination after frame 24,000.
    typePhrase(panel, "24000", "24001");
    // The phrase must be refused: Apply stays disabled, `applied` stays 1, and the status label
    // must explain why.
    clickPanelButton(panel, choosePhrase);
    expectPanelCheck(!isControlEnabled(panel, applyComp) && applied == 1,
                     "An unavailable linked source range changed the accepted draft.");
    expectPanelCheck(findPanelLabel(panel, "Comp editor status").getText().isNotEmpty(),
                     "An invalid phrase has no accessible error.");
    // Phrase ends are exclusive, so 48,001 reaches one frame past the group's 48,000 frames, while
    // 0 to 48,000 at the end covers it exactly.
    typePhrase(panel, "0", "48001");
    clickPanelButton(panel, choosePhrase);
    expectPanelCheck(!isControlEnabled(panel, applyComp), "A phrase beyond the group was accepted.");

    // Switching units away and back must leave the typed text verbatim rather than round-tripping
    // it through a conversion.
    typePhrase(panel, "1", "23999");
    choosePanelItem(panel, units, 1);
    choosePanelItem(panel, units, 2);
    expectPanelCheck(findPanelTextEditor(panel, phraseStart).getText() == "1" &&
                         findPanelTextEditor(panel, phraseEnd).getText() == "23999",
                     "Changing units lost typed exact phrase positions.");

    choosePanelItem(panel, passChoice, 1);
    juce::TextEditor& startField = findPanelTextEditor(panel, phraseStart);
    expectPanelCheck(startField.onReturnKey != nullptr, "Exact phrase fields have no keyboard action.");
    // Return in a phrase field acts like Choose: the draft changes and Apply becomes enabled, but
    // nothing is published.
    startField.onReturnKey();
    expectPanelCheck(applied == 1 && isControlEnabled(panel, applyComp),
                     "Keyboard phrase selection published the private draft.");

    // Escape must be consumed and routed to the close callback only, even with a changed draft
    // pending.
    const bool escapeTaken = panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    expectPanelCheck(escapeTaken && closes == 1 && applied == 1,
                     "Escape applied a draft or failed to cancel the panel.");
    // The button only requests current choices through the reload callback; the test then plays
    // the owner by calling reloadProjectChoices itself.
    clickPanelButton(panel, reloadChoices);
    expectPanelCheck(reloads == 1 && applied == 1,
                     "Reload published a draft instead of requesting current choices.");
    reload();
    expectPanelCheck(!panel.hasPrivateDraft(), "Explicit reload did not clear pending private input.");

    // `startField` was found before the stale mark and still refers to the same editor, which must
    // now be disabled.
    panel.markProjectChanged("Injected stale document");
    expectPanelCheck(!isControlEnabled(panel, applyComp) && !startField.isEnabled(),
                     "A stale panel still permits draft edits.");
    panel.setProcessing(true, "Injected preparation");
    expectPanelCheck(panel.isProcessing() && !findPanelComboBox(panel, groupChoice).isEnabled() &&
                         !isControlEnabled(panel, reloadChoices),
                     "Processing leaves draft controls active.");
    // While processing, the close button cancels, reaching the same close callback, so `closes`
    // becomes 2 and nothing is applied.
    clickPanelButton(panel, closeEditor);
    expectPanelCheck(closes == 2 && applied == 1, "Cancel processing applied the pending draft.");
    panel.setProcessing(false, {});
    // Processing ends and a reload clears all earlier input before the silence case.
    reload();

    choosePanelItem(panel, units, 2);
    // Item 5 is explicit silence. Item 4 was the disabled missing pass.
    choosePanelItem(panel, passChoice, 5);
    typePhrase(panel, "0", "48000");
    clickPanelButton(panel, choosePhrase);
    expectPanelCheck(applied == 1, "Explicit silence escaped the private draft before Apply.");
    clickPanelButton(panel, applyComp);
    (void)stateWithComp(fixture, lastComp);
    // Silence over 0 to 48,000 spans the whole group. That gives one segment with no pass id and
    // no transitions, since there is no source to fade into.
    expectPanelCheck(applied == 2 && lastComp.segments.size() == 1 && !lastComp.segments.front().passId &&
                         lastComp.transitions.empty(),
                     "Explicit silence retained audio or a crossfade into a missing source.");
    expectPanelCheck(fixture == reference, "Panel operations mutated the caller's recording state.");
}

// Checks that unfinished typed text stays private through a project change and through late
// actions, and that only an explicit reload discards it.
void staleDraftChecks()
{
    RecordingState fixture = linkedTakeState(false);
    // A second group, built from a copy of the first and stripped of its lanes, comps and active
    // comp, with one new pass. It gives group switching a real target with id 2.
    RecordingGroup other = fixture.groups.front();
    other.id = fixtureUuid(1000);
    other.name = "Other retained recording";
    other.laneIds.clear();
    other.compIds.clear();
    other.activeCompId.reset();
    other.passes = { { fixtureUuid(1001), "Take 1", fixtureUuid(1002) } };
    fixture.groups.push_back(std::move(other));
    // The extended fixture is validated before any panel sees it.
    validateRecordingState(fixture);

    int applied = 0;
    RecordingTakeEditorPanel panel(fixture, [&](const RecordingComp&) { ++applied; }, {}, {}, {}, {}, {});
    const auto reload = [&] { panel.reloadProjectChoices(RecordingState(fixture), {}); };
    juce::ComboBox& groups = findPanelComboBox(panel, groupChoice);
    juce::TextEditor& start = findPanelTextEditor(panel, phraseStart);
    juce::TextEditor& end = findPanelTextEditor(panel, phraseEnd);
    juce::TextEditor& fade = findPanelTextEditor(panel, crossfade);
    // Exact strings, so any normalisation of the unfinished text, such as trimming "0." or
    // dropping "-", counts as losing it.
    const auto holdsTypedText = [&]
    { return start.getText() == "0.1250" && end.getText() == "0." && fade.getText() == "-"; };

    // Text that is not a number yet, set as a paste or an input method leaves it.
    start.setText("0.1250", false);
    end.setText("0.", false);
    fade.setText("-", false);
    // These setText calls send no change notification, so the draft has to be detected from the
    // fields' contents.
    expectPanelCheck(panel.hasPrivateDraft(),
                     "Uncommitted decimal/minus text is invisible to comp freshness checks.");
    panel.markProjectChanged("The project changed while typing.");
    expectPanelCheck(holdsTypedText(), "Staling the comp changed unfinished phrase/fade text.");
    expectPanelCheck(!groups.isEnabled() && !findPanelButton(panel, applyComp).isEnabled(),
                     "A stale private comp still allows group switching or Apply.");

    // Actions already on their way when the project changed arrive past the enabled states.
    groups.setSelectedId(2, juce::sendNotificationSync);
    // Switching to group 2, changing units and pressing Ctrl+Return must not move the group,
    // rewrite the text or publish anything.
    findPanelComboBox(panel, units).setSelectedId(2, juce::sendNotificationSync);
    (void)panel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0));
    expectPanelCheck(
        groups.getSelectedId() == 1 && holdsTypedText() && applied == 0 && panel.hasPrivateDraft(),
        "A retained stale action discarded the private comp or applied it to another recording.");

    // Reload hands over a copy of the unchanged fixture, which re-enables the controls and must
    // replace every stale field.
    reload();
    expectPanelCheck(groups.isEnabled() && start.isEnabled() && !panel.hasPrivateDraft() &&
                         start.getText() != "0.1250" && end.getText() != "0." && fade.getText() != "-",
                     "Explicit reload did not discard all stale typed input and restore current choices.");

    // The change message is queued by setText and delivered only after the reload.
    start.setText("0.1250", true);
    reload();
    // Runs the message loop for 2 ms so the change message queued before the reload is delivered;
    // the panel must ignore it and stay clean.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    expectPanelCheck(!panel.hasPrivateDraft() && start.getText() != "0.1250",
                     "A queued text-change notification dirtied an explicitly reloaded comp.");
}

} // namespace quillvane::desktop::recordingpanels
