// The piano roll's place among the Workspace's commands: the Edit menu's six commands reach the
// notes unless the timeline's clips were pressed last, and the summary line under the piano
// tools follows the note selection.

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoGeometry.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/MidiPattern.h"

#include <span>
#include <string>
#include <unordered_set>
#include <utility>

namespace quillvane::desktop
{

// Nothing runs while editing is barred or a timeline drag is under way, so a menu command never
// changes clips or notes mid-drag. Duplicate with a track header focused is handled before the
// clip/note split. Otherwise editTargetIsTimeline picks the target; the piano roll's mouseDown
// clears it.
void Workspace::performEditCommand(int commandId)
{
    if (!editingAllowed() || timeline->isDragInProgress())
        return;
    if (commandId == command::duplicate && focusInTrackHeader(*this))
    {
        duplicateFocusedTrack();
        return;
    }
    if (editTargetIsTimeline)
    {
        switch (commandId)
        {
            case command::cut:
            case command::copy:
                // Cut and copy share one call, and the flag is true only for cut.
                copySelectedClips(commandId == command::cut);
                break;
            case command::paste:
                pasteClipsAtPlayhead();
                break;
            case command::deleteSelection:
                deleteSelectedClips();
                break;
            case command::selectAll:
                selectAllClipsOnTrack();
                break;
            case command::duplicate:
                duplicateSelectedClips();
                break;
            default:
                break;
        }
        return;
    }
    PianoRoll& roll = *pianoRoll;
    switch (commandId)
    {
        case command::cut:
        case command::copy:
            roll.copySelection(commandId == command::cut);
            break;
        case command::paste:
            // Paste lands at pastePosition. Each press in an editable roll sets it to the press's
            // nearest grid tick, capped at the pattern length.
            roll.pasteSelection(roll.pastePosition);
            break;
        case command::deleteSelection:
            roll.deleteSelection();
            break;
        case command::selectAll:
            roll.selectAll();
            break;
        case command::duplicate:
            roll.duplicateSelection();
            break;
        default:
            break;
    }
}

// Rebuilds the hint label and the enabled state of the snap-to-scale and random-velocity buttons
// from the focused pattern's selection. It returns early when nothing it reads has changed since
// the last rebuild.
void Workspace::updatePianoSelectionSummary()
{
    PianoRoll& roll = *pianoRoll;
    // The tick asks every 50 ms: while the pattern (by revision), the track, the document, the
    // selection and the gate are what the label was last set for, pruning would keep every key
    // and the text would be the same.
    const MidiPattern* focused = roll.focusedPattern();
    const Track* track = selectedTrack();
    // A missing pattern or track counts as an empty id and revision 0, so losing focus changes the
    // inputs and forces a rebuild.
    PianoRoll::SummaryInputs inputs { focused != nullptr ? focused->id : std::string(),
                                      track != nullptr ? track->id : std::string(),
                                      focused != nullptr ? focused->revision : 0,
                                      documentSession.identity(),
                                      {},
                                      editingAllowed(),
                                      true };
    // The keys are compared with the live selectedKeys, because inputs holds no keys yet at this
    // point.
    const bool same = roll.lastSummaryInputs.valid && roll.lastSummaryInputs.patternId == inputs.patternId &&
                      roll.lastSummaryInputs.trackId == inputs.trackId &&
                      roll.lastSummaryInputs.revision == inputs.revision &&
                      roll.lastSummaryInputs.documentIdentity == inputs.documentIdentity &&
                      roll.lastSummaryInputs.editingAllowed == inputs.editingAllowed &&
                      roll.lastSummaryInputs.keys == roll.selectedKeys;
    if (same)
        return;

    // Pruning happens before selectedKeys is read, so the emptiness test and the summary both see
    // the pruned set.
    roll.pruneSelection();
    SelectionSummary summary;
    const MidiPattern* pattern = roll.focusedPattern();
    // With no pattern or no selection, the summary still comes from pianoSelectionSummary, over no
    // notes. That gives "Select notes to edit" with anyUnlocked false.
    if (pattern != nullptr && !roll.selectedKeys.empty())
    {
        const auto& keys = roll.selectedKeySet();
        summary = pianoSelectionSummary(pattern->notes, [&](const Note& note, std::size_t index)
                                        { return keys.contains(roll.noteSelectionKey(note, index)); });
    }
    else
        summary = pianoSelectionSummary({}, [](const Note&, std::size_t) { return false; });
    // Both note tools need editing to be allowed and at least one unlocked selected note. For
    // example, three selected notes that are all locked disable both buttons.
    const bool enable = inputs.editingAllowed && summary.anyUnlocked;
    snapToScaleButton.setEnabled(enable);
    randomVelocityButton.setEnabled(enable);
    const juce::String text(summary.text);
    // The label is set without notification, and only when its text differs. The tooltip and the
    // description are set on every rebuild.
    if (pianoHintLabel.getText() != text)
        pianoHintLabel.setText(text, juce::dontSendNotification);
    pianoHintLabel.setTooltip(text);
    pianoHintLabel.setDescription(text);
    // The keys are stored only now, after pruning, so an unchanged selection matches on the next
    // tick and returns early.
    inputs.keys = roll.selectedKeys;
    roll.lastSummaryInputs = std::move(inputs);
}

// The note inspector update is just the summary rebuild, so it shares the same early exit.
void Workspace::updateNoteInspector()
{
    updatePianoSelectionSummary();
}

} // namespace quillvane::desktop
