// The Steps commands on a whole bar or on the pattern: copy, paste, duplicate and clear a bar,
// apply swing, the shared pattern length and naming a sound row. Each pattern change is one
// applyPattern commit; the deferred ones (the Length menu, the shortening box, the rename
// window) prove what they were opened for again before they edit.

#include "workspace/panels/SidePanelLayout.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"
#include "document/patterns/StepRows.h"
#include "document/time/MeterMap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// The bar counts offered by the Length menu. Each value is also its menu item id, so choosing "8
// bars" passes 8 to the length action as barCount. 64, the largest entry, is the upper bound that
// action accepts.
constexpr int lengthChoices[] = { 1, 2, 4, 8, 16, 32, 64 };

} // namespace

// Snapshot of what Steps is showing: the track id (empty when no track is selected), clip, view
// choice, page, focused bar, scroll and selection. Deferred commands compare it with == to tell
// whether they still target the same view.
Workspace::ChannelRack::ActionView Workspace::ChannelRack::actionView() const
{
    const Track* track = workspace.selectedTrack();
    return { track != nullptr ? track->id : std::string(),
             workspace.selectedClipId,
             viewChooser.getSelectedId(),
             pageStartBar(),
             focusedBar,
             firstVisibleStep,
             selectedRow,
             selectedStep };
}

// The command codes are 1 copy, 2 paste, 3 duplicate, 4 clear and 5 swing. Any other code does
// nothing and sets no message.
void Workspace::ChannelRack::operation(int command)
{
    cancelDraft();
    // If the view no longer matches the document, the grid is rebuilt and the command is refused.
    // It is not applied to a bar the user may not have meant.
    if (!isViewCurrent())
    {
        rebuild();
        setStepsMessage("The displayed pattern changed. Check the selected bar, then try the command again.");
        return;
    }
    const MidiPattern* focused = workspace.pianoRoll->focusedPattern();
    if (focused == nullptr || bars.empty())
    {
        setStepsMessage("Select a MIDI pattern clip before copying or pasting a bar.");
        return;
    }
    // The focused pattern is copied by value. Every branch below then works from the pattern as it
    // was when the command started, whatever the pointer refers to after a commit.
    const MidiPattern pattern = *focused;
    const int bar = focusedBar;
    const auto barIndex = static_cast<std::size_t>(bar);
    workspace.attempt(
        [&]
        {
            // Copy needs no edit permission. It only fills barClipboard and enables Paste when the
            // pattern is editable. clipboardSource names the origin for later messages, e.g. "bar
            // 3 of Drums" when focusedBar is 2.
            if (command == 1)
            {
                barClipboard = copyPatternBar(pattern, barIndex);
                clipboardSource = "bar " + juce::String(bar + 1) + " of " + toJuceString(pattern.name);
                pasteBarButton.setEnabled(canEdit());
                setStepsMessage("Copied " + clipboardSource + ": " +
                                juce::String(barClipboard->notes.size()) + " notes, " +
                                juce::String(barClipboard->controllers.size()) +
                                " controllers. Choose a destination bar.");
                return;
            }
            if (command < 2 || command > 5)
                return;
            // Copy is allowed on read-only patterns, but paste, duplicate, clear and swing must
            // pass canEdit first.
            if (!canEdit())
            {
                setStepsMessage("Finish the current operation and unlock this pattern's track and clips "
                                "before editing it.");
                return;
            }
            // The context is captured before the edited pattern is built. applyPattern can then
            // refuse to commit if the document moved on in between.
            const EditContext context = workspace.documentSession.captureEditContext({}, false);
            MidiPattern edited;
            std::string label;
            if (command == 2)
            {
                // Paste without an earlier copy is refused before any edit is built.
                if (!barClipboard.has_value())
                {
                    setStepsMessage("Copy a source bar before choosing Paste bar.");
                    return;
                }
                edited = replacePatternBar(pattern, barIndex, *barClipboard);
                label = "Paste bar";
            }
            else if (command == 3)
            {
                edited = duplicatePatternBar(pattern, barIndex);
                label = "Duplicate bar";
            }
            else if (command == 4)
            {
                edited = clearPatternBar(pattern, barIndex);
                label = "Clear bar";
            }
            else
            {
                // The slider is in percent and the swing call takes a fraction, so a slider value
                // of 60 passes 0.6. stepGridTicks is the grid the swing is measured on.
                edited = applyPatternSwing(pattern, stepGridTicks, swingSlider.getValue() / 100.0);
                label = "Apply swing";
            }
            // Only duplicate asks applyPattern to resize the placement, because only duplicate
            // adds a bar. Paste, clear and swing keep the pattern's length. When applyPattern
            // refuses, it has already set its own message, so nothing here overwrites it.
            if (!applyPattern(std::move(edited), context, command == 3, label))
                return;
            // b is the one-based bar number the user saw, so focusedBar 0 reads as "1". The swing
            // message instead rounds the slider, so 62.6 reads as "63%".
            const juce::String b(bar + 1);
            if (command == 2)
                setStepsMessage("Pasted " + clipboardSource + " into bar " + b +
                                ". Undo restores the previous bar.");
            else if (command == 3)
            {
                // applyPattern has rebuilt bars by now, so the duplicate is the last bar. The view
                // jumps there, and the message reads the new bar's number from the updated
                // focusedBar.
                showBar(static_cast<int>(bars.size()) - 1, true);
                setStepsMessage("Duplicated bar " + b + " into new bar " + juce::String(focusedBar + 1) +
                                ".");
            }
            else if (command == 4)
                setStepsMessage("Cleared bar " + b + ". Undo restores it.");
            else
                setStepsMessage("Swing " + juce::String(std::lround(swingSlider.getValue())) +
                                "% applied to eligible pattern notes.");
        });
}

// ---- Length

std::function<void(int)> Workspace::ChannelRack::patternLengthAction()
{
    // An empty function is returned when there is no focused pattern, it cannot be edited or the
    // view is stale. prepareLengthMenu then offers no menu.
    const MidiPattern* focused = workspace.pianoRoll->focusedPattern();
    if (focused == nullptr || !canEdit() || !isViewCurrent())
        return {};
    // A SafePointer becomes null once the rack is deleted, so every deferred callback below checks
    // self before using any member.
    const auto self = juce::Component::SafePointer<ChannelRack>(this);
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    const ActionView view = actionView();
    // stillCurrent runs again when a menu item is chosen and again when the shortening box is
    // confirmed. Either can arrive long after the menu opened. The selected row and step are
    // copied over before the comparison so that moving them does not count as a change.
    const auto stillCurrent = [self, context, view]
    {
        if (self == nullptr || !self->workspace.documentSession.isCurrent(context) || !self->canEdit())
            return false;
        ActionView now = self->actionView();
        // The row and the step play no part in the pattern's length.
        now.selectedRow = view.selectedRow;
        now.selectedStep = view.selectedStep;
        return now == view;
    };
    // The pattern is captured by value when the menu opens and the resize is built from that copy.
    // applyPattern rejects the result if the document's pattern has a different revision by then.
    return [self, context, stillCurrent, pattern = *focused](int barCount)
    {
        // A dismissed JUCE popup menu reports item 0, which the lower bound rejects. 64 matches
        // the largest entry in lengthChoices.
        if (barCount < 1 || barCount > 64 || self == nullptr)
            return;
        const auto stale = [self]
        { self->setStepsMessage("Steps changed. Reopen Length for the current pattern and visible range."); };
        if (!stillCurrent())
        {
            stale();
            return;
        }
        Workspace& owner = self->workspace;
        owner.attempt(
            [&]
            {
                // The new length in ticks comes from the pattern's own meter map, not the song's,
                // so bar sizes follow the pattern's meters.
                const std::int64_t length = buildMeterMap(pattern.meters).tickAtBar(barCount);
                // resized sits in a shared_ptr so that every copy of the commit lambda, including
                // the one handed to the dialog callback, uses the same computed pattern.
                auto resized = std::make_shared<MidiPattern>(resizePattern(pattern, length));
                const auto commit = [self, context, stillCurrent, stale, resized]
                {
                    if (self == nullptr)
                        return;
                    if (!stillCurrent())
                    {
                        stale();
                        return;
                    }
                    self->applyPattern(*resized, context, true, "Change pattern length");
                };
                // Growing or keeping the length loses nothing, so it commits at once. Only
                // shortening, which drops notes and controllers past the new end, asks first.
                if (length >= pattern.length)
                {
                    commit();
                    return;
                }
                // askUser takes a factory that builds the box and a callback for its result. The
                // box is parented to the rack, or to nothing if the rack is already gone.
                owner.askUser(
                    [self]
                    {
                        auto box = std::make_unique<juce::AlertWindow>(
                            "Shorten shared pattern?",
                            "Notes and controllers after the new end will be removed. Linked placements "
                            "share "
                            "this edit. Undo restores the original.",
                            juce::MessageBoxIconType::WarningIcon, self.getComponent());
                        box->addButton("Shorten", 1, juce::KeyPress(juce::KeyPress::returnKey));
                        box->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
                        return box;
                    },
                    [self, commit](int result)
                    {
                        // Only Shorten (result 1) commits, and the commit checks stillCurrent
                        // again itself. Cancel and Escape give 0.
                        if (result == 1 && self != nullptr)
                            self->workspace.attempt(commit);
                    });
            });
    };
}

Workspace::PreparedMenu Workspace::ChannelRack::prepareLengthMenu()
{
    // The menu is filled only when a length action exists. Otherwise the PreparedMenu comes back
    // with an empty answer and no items.
    PreparedMenu prepared;
    prepared.answer = patternLengthAction();
    if (!prepared.answer)
        return prepared;
    prepared.menu.addSectionHeader("Shared pattern length");
    for (const int n : lengthChoices)
        prepared.menu.addItem(n, juce::String(n) + " bars");
    return prepared;
}

void Workspace::ChannelRack::showLengthMenu()
{
    PreparedMenu prepared = prepareLengthMenu();
    // Without an answer nothing opens. In headless mode the menu also stays closed unless dialogs
    // are allowed there.
    if (!prepared.answer || (workspace.headless && !workspace.showDialogsWhenHeadless))
        return;
    prepared.menu.setLookAndFeel(&workspace.theme);
    // The answer moves into the menu, which calls it with the chosen item id, which is the bar
    // count.
    prepared.menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&lengthButton),
                                std::move(prepared.answer));
}

// ---- Sound row names

void Workspace::ChannelRack::renameRow()
{
    const Track* track = workspace.selectedTrack();
    // Renaming is refused without a message when editing is off, no track is selected, the track
    // is of kind 1 or locked, or the track or document is no longer the one the rack shows.
    if (!workspace.editingAllowed() || track == nullptr || track->trackKind == 1 || track->locked ||
        track->id != shownTrackId || workspace.documentSession.identity() != shownDocumentIdentity)
        return;
    // The name is stored per track and per pitch, so the selected row is turned into its pitch
    // first.
    const int pitch = rowPitchFor(selectedRow);
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    const std::string trackId = track->id;
    const juce::String current =
        toJuceString(stepRowSettings(workspace.documentSession.song(), trackId, pitch).name);
    const auto self = juce::Component::SafePointer<ChannelRack>(this);
    // shown lets the result callback read the text of the window the factory built. If that window
    // is gone when the result arrives, the current name is passed instead.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::AlertWindow>>();
    workspace.askUser(
        [self, shown, current]
        {
            auto window = std::make_unique<juce::AlertWindow>(
                "Sound row name",
                "Name this pitch for this track. Leave blank to restore its instrument name.",
                juce::MessageBoxIconType::NoIcon, self.getComponent());
            window->addTextEditor("name", current, {}, false);
            window->addButton("Save name", 1, juce::KeyPress(juce::KeyPress::returnKey));
            window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
            *shown = window.get();
            return window;
        },
        [self, shown, current, context, trackId, pitch](int result)
        {
            // If the rack has been deleted, the result is dropped and nothing is saved.
            if (self != nullptr)
                self->rowNameEntered(context, trackId, pitch, result,
                                     *shown != nullptr ? (*shown)->getTextEditorContents("name") : current);
        });
}

void Workspace::ChannelRack::rowNameEntered(const EditContext& context, const std::string& trackId, int pitch,
                                            int result, const juce::String& name)
{
    // A name is saved only after Save (result 1), while the captured context is still current and
    // the same track is still selected.
    const Track* track = workspace.selectedTrack();
    if (result != 1 || !workspace.documentSession.isCurrent(context) || track == nullptr ||
        track->id != trackId)
        return;
    // Whitespace is trimmed, so a name of only spaces becomes empty. The window text promises that
    // an empty name restores the instrument name.
    const std::string trimmed = name.trim().toStdString();
    workspace.edit([trackId, pitch, trimmed](Song& song) { setStepRowName(song, trackId, pitch, trimmed); });
}

} // namespace quillvane::desktop
