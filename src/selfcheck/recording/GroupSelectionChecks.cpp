// The take editor's list of take groups, and a MIDI group's comp in exact ticks.

#include "selfcheck/recording/RecordingPanelChecks.h"

#include "recording/RecordingStateValidation.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <string>

namespace quillvane::desktop::recordingpanels
{
namespace
{

// Accessible names of the group choice and the Apply button, shared by several lookups below.
const juce::String groupChoice = "Recorded take group";
const juce::String applyComp = "Apply comp to project";

} // namespace

void groupSelectionChecks()
{
    // Renaming the fixture's first group, and mapping its input ids to track names, lets the check
    // verify that the combo text shows the destinations and the pass count, four passes here.
    RecordingState history = linkedTakeState(false);
    history.groups.front().name = "Recorded audio takes";
    const RecordingTakeEditorPanel::TrackNames names { { "left-input", "Voice Test" },
                                                       { "right-input", "Room microphone" } };

    RecordingTakeEditorPanel first(history, {}, {}, {}, names, {}, {});
    juce::ComboBox& firstGroups = findPanelComboBox(first, groupChoice);
    const juce::String shown = firstGroups.getText();
    expectPanelCheck(shown.contains("Voice Test") && shown.contains("Room microphone") &&
                         shown.contains("4 passes"),
                     "Group choices omit destination names or pass counts.");

    // A recording kept only for recovery: no lanes, no comp, one pass.
    RecordingGroup recovery = history.groups.front();
    // A recovery group with fresh ids of its own, and no lanes or comps. validateRecordingState
    // rejects an inconsistent fixture before any panel sees it.
    recovery.id = fixtureUuid(1000);
    recovery.name = "Recording 2026-10-20 12:34:56.789 | Audio";
    recovery.laneIds.clear();
    recovery.compIds.clear();
    recovery.activeCompId.reset();
    recovery.passes = { { fixtureUuid(1001), "Take 1", fixtureUuid(1002) } };
    history.groups.push_back(std::move(recovery));
    validateRecordingState(history);

    // The panel receives its own copy. The appended recovery group is item 2, and it must become
    // the selection, with "1 pass" in its text.
    first.reloadProjectChoices(RecordingState(history), names);
    expectPanelCheck(firstGroups.getSelectedId() == 2 && firstGroups.getText().contains("1 pass"),
                     "New recordings do not become the visible group.");
    // The user picks item 1; reloading an unchanged list must keep that choice instead of jumping
    // to the newest group.
    choosePanelItem(first, groupChoice, 1);
    first.reloadProjectChoices(RecordingState(history), names);
    expectPanelCheck(firstGroups.getSelectedId() == 1,
                     "Refreshing an unchanged group list loses the producer's selected recording.");

    // Reversing the list puts the recovery group first, at item id 1, where a new panel must
    // select it. Because it has no comp, Apply must stay disabled.
    std::reverse(history.groups.begin(), history.groups.end());
    RecordingTakeEditorPanel reopened(history, {}, {}, {}, names, {}, {});
    expectPanelCheck(findPanelComboBox(reopened, groupChoice).getSelectedId() == 1,
                     "Reopening sorted recording state failed to select the newest timestamped group.");
    expectPanelCheck(!findPanelButton(reopened, applyComp).isEnabled(),
                     "Selecting a recovery-only group fabricated an applicable comp.");

    // A recovered group whose stored comp is not marked active.
    RecordingState recovered = linkedTakeState(false);
    // With no active comp marked, the panel must still offer the stored comp unchanged and must
    // not count it as a private draft.
    recovered.groups.front().activeCompId.reset();
    const RecordingComp stored = recovered.comps.front();
    // The panel turns a throw from its apply callback into its status line, so the callback
    // only records what it received and the check judges it after the click.
    int applied = 0;
    bool changed = false;
    RecordingTakeEditorPanel restored(recovered,
                                      [&](const RecordingComp& comp)
                                      {
                                          // Once any applied comp differs from the stored one,
                                          // changed stays true.
                                          changed = changed || !(comp == stored);
                                          ++applied;
                                      },
                                      {}, {}, {}, {}, {});
    expectPanelCheck(!restored.hasPrivateDraft(), "Unedited recovery choices prevent clean panel refresh.");
    clickPanelButton(restored, applyComp);
    expectPanelCheck(!changed, "Recovered default choices were changed before applying.");
    expectPanelCheck(applied == 1,
                     "A recovered take cannot be made audible without first fabricating a different draft.");
}

// linkedTakeState(true) gives a MIDI fixture, whose positions are exact ticks and which has no
// audio crossfades.
void midiPanelChecks()
{
    const RecordingState fixture = linkedTakeState(true);
    int applied = 0;
    RecordingComp lastComp;
    RecordingTakeEditorPanel panel(fixture,
                                   [&](const RecordingComp& comp)
                                   {
                                       ++applied;
                                       lastComp = comp;
                                   },
                                   {}, {}, {}, {}, {});

    expectPanelCheck(!findPanelTextEditor(panel, "Crossfade duration in milliseconds").isEnabled(),
                     "MIDI comp enabled audio crossfades.");
    // Item 2 of the pass choice is passes[1]. The phrase runs from 961 up to, but not including,
    // 1919, and choosing it must stay inside the draft, so applied stays 0.
    choosePanelItem(panel, "Phrase position units", 2);
    choosePanelItem(panel, "Pass for selected phrase, or explicit silence", 2);
    typePanelText(panel, "Phrase start relative to recording", "961");
    typePanelText(panel, "Exclusive phrase end relative to recording", "1919");
    clickPanelButton(panel, "Choose pass for phrase");
    expectPanelCheck(applied == 0, "MIDI phrase selection escaped the private draft.");
    clickPanelButton(panel, applyComp);
    (void)stateWithComp(fixture, lastComp);

    const char* const ownership = "MIDI comp rounded ticks, changed pass ownership or added audio fades.";
    expectPanelCheck(applied == 1, ownership);
    // Only a segment with exactly these bounds counts: rounding either tick to a grid value makes
    // the search fail. An empty transitions list means no audio fades were added.
    const auto phrase = std::find_if(lastComp.segments.begin(), lastComp.segments.end(),
                                     [](const RecordingCompSegment& segment)
                                     { return segment.start == 961 && segment.end == 1'919; });
    expectPanelCheck(phrase != lastComp.segments.end(), "The panel changed an exact phrase boundary.");
    expectPanelCheck(phrase->passId == fixture.groups.front().passes[1].id && lastComp.transitions.empty(),
                     ownership);
}

} // namespace quillvane::desktop::recordingpanels
