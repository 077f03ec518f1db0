// The Steps editor's view: what it shows of the focused pattern, how it stays in step with the
// document, the controls it writes, its layout and its drawing.

#include "workspace/commands/SoundSettings.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/panels/SidePanelLayout.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"
#include "document/patterns/StepRows.h"
#include "instruments/DisplayNames.h"
#include "shell/PaletteColours.h"
#include "shell/TextEntry.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>

namespace quillvane::desktop
{
namespace
{

// Item id of the Overview entry in the view chooser. It lies above 64, outside the 1 to 64 range
// that the bar-count entries use as their ids, so the view chooser's onChange can tell the two
// kinds apart.
constexpr int overviewViewId = 1'000;
// Index of the Steps panel in workspace.dockPanels; rebuild retitles that dock.
constexpr int stepsPanelIndex = 5;

// The pattern's own clip on the track that places it: the selected clip when it does, else the
// last one.
const MidiClip* placingClip(const Track& track, const std::string& patternId,
                            const std::string& selectedClipId)
{
    // A clip on the selected clip id wins at once; otherwise each later match replaces the earlier
    // one. Example: clips A and B place the pattern and C does not; with C selected the result is
    // B, and with no match at all it is null.
    const MidiClip* last = nullptr;
    for (const auto& clip : track.midiClips)
        if (clip.patternId == patternId)
        {
            if (clip.id == selectedClipId)
                return &clip;
            last = &clip;
        }
    return last;
}

// A null track counts as not shared, so callers may pass selectedTrack() unchecked.
bool isSharedDrumPart(const Track* track)
{
    return track != nullptr && !track->sharedKitOwnerID.empty();
}

} // namespace

Workspace::ChannelRack::ChannelRack(Workspace& owner)
    : workspace(owner)
{
    setName("Steps editor");
    setWantsKeyboardFocus(true);
    setHelpText(
        "Arrow keys select sounds and steps. Enter toggles a hit; Delete removes it. Right-click offers "
        "hit and bar commands. Ctrl+C/V copies/pastes a bar, Ctrl+D duplicates it, Ctrl+P opens Piano. "
        "Page Up/Down change bars; F2 renames the sound.");

    barChooser.setTooltip("Choose the source pattern bar. Bar edits affect its linked placements.");
    barChooser.onChange = [this]
    {
        // Id 0 means the chooser is empty or was just cleared. Ids are bar numbers plus one, so
        // choosing the bar already focused does nothing.
        if (updatingControls || barChooser.getSelectedId() == 0)
            return;
        if (barChooser.getSelectedId() != focusedBar + 1)
            showBar(barChooser.getSelectedId() - 1, true);
    };
    addAndMakeVisible(barChooser);

    // Each entry's id is its bar count, so onChange can read barsPerView straight from the
    // selected id.
    for (const int n : { 1, 2, 4, 8, 16, 32, 64 })
        viewChooser.addItem("View " + juce::String(n) + (n == 1 ? " bar" : " bars"), n);
    viewChooser.addItem("Overview (64 bars)", overviewViewId);
    viewChooser.setSelectedId(1, juce::dontSendNotification);
    viewChooser.setTooltip(
        "Choose an editing range; scroll horizontally when needed. Overview fits up to 64 bars: "
        "click a bar to edit it. Pattern length is unchanged.");
    viewChooser.onChange = [this]
    {
        if (updatingControls)
            return;
        cancelDraft();
        const int id = viewChooser.getSelectedId();
        overview = id == overviewViewId;
        // Overview always spans 64 bars; the clamp keeps any other id within 1 to 64.
        barsPerView = overview ? 64 : std::clamp(id, 1, 64);
        // The columns change with the range, so the selected step and the scroll position would
        // point at the wrong cells; both are reset.
        selectedStep = -1;
        firstVisibleStep = 0;
        rebuild();
        scrollToFocusedBar();
        updateStatus(true);
        followPlayhead();
    };
    addAndMakeVisible(viewChooser);

    // These go through showBar, which clamps the bar, so pressing past either end stays on the
    // first or last bar.
    previousBarButton.onClick = [this] { showBar(focusedBar - 1, true); };
    nextBarButton.onClick = [this] { showBar(focusedBar + 1, true); };
    addAndMakeVisible(previousBarButton);
    addAndMakeVisible(nextBarButton);

    copyBarButton.setTooltip("Copy this bar's notes and controllers (Ctrl+C in Steps)");
    pasteBarButton.setTooltip(
        "Replace this bar with the copied notes and controllers; one Undo restores it (Ctrl+V in Steps)");
    duplicateBarButton.setTooltip(
        "Append a copy of this bar to the pattern, leaving existing bars in place (Ctrl+D in Steps)");
    clearBarButton.setTooltip("Clear this bar's notes and controllers; locked notes are protected");
    lengthButton.setTooltip("Set the shared source pattern length; shortening asks before removing notes");
    copyBarButton.onClick = [this] { operation(1); };
    pasteBarButton.onClick = [this] { operation(2); };
    duplicateBarButton.onClick = [this] { operation(3); };
    clearBarButton.onClick = [this] { operation(4); };
    lengthButton.onClick = [this] { showLengthMenu(); };
    focusStepsButton.onClick = [this]
    {
        // The layout toggle runs after this click handler has returned; the SafePointer skips it
        // if the rack is deleted by then.
        juce::MessageManager::callAsync(
            [self = juce::Component::SafePointer<ChannelRack>(this)]
            {
                if (self != nullptr)
                    self->toggleFocusLayout();
            });
    };
    for (juce::Component* button :
         std::initializer_list<juce::Component*> { &copyBarButton, &pasteBarButton, &duplicateBarButton,
                                                   &clearBarButton, &lengthButton, &focusStepsButton })
        addAndMakeVisible(button);
    // Compact starts on; switching it only lays out and repaints, with no rebuild.
    compactToggle.setToggleState(true, juce::dontSendNotification);
    compactToggle.onClick = [this]
    {
        layOut();
        repaint();
    };
    addAndMakeVisible(compactToggle);

    usedSoundsToggle.setTooltip("Show pitches used anywhere in this pattern; turn off to add other sounds");
    usedSoundsToggle.onClick = [this]
    {
        cancelDraft();
        // The row set changes, so the old row scroll position may point past the new list.
        firstVisibleRow = 0;
        rebuild();
    };
    addAndMakeVisible(usedSoundsToggle);
    followPlayheadToggle.setTooltip("Follow the playing source bar. Choosing a bar manually turns this off.");
    addAndMakeVisible(followPlayheadToggle);

    velocityLabel.setText("Velocity", juce::dontSendNotification);
    velocitySlider.setSliderStyle(juce::Slider::LinearHorizontal);
    velocitySlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 38, 23);
    velocitySlider.setRange(1.0, 127.0, 1.0);
    velocitySlider.setValue(100.0, juce::dontSendNotification);
    velocitySlider.setTooltip("Selected hit velocity, or the velocity for new hits. Drag once for one Undo.");
    velocitySlider.onDragStart = [this]
    {
        // One gesture spans the whole drag, giving a single Undo; onDragEnd closes it.
        beginStepGesture(selectedRow, selectedStep, false);
        sliderDragging = true;
    };
    velocitySlider.onValueChange = [this]
    {
        if (updatingControls)
            return;
        const int value = static_cast<int>(std::lround(velocitySlider.getValue()));
        // This is stored even with no hit selected, so new hits take this velocity.
        workspace.newNoteVelocity = value;
        if (sliderDragging)
            updateVelocity(value);
        else
        {
            // A change made without a drag, such as typed into the text box, is wrapped in its own
            // gesture so that it is still one Undo.
            beginStepGesture(selectedRow, selectedStep, false);
            updateVelocity(value);
            finishStepGesture(false);
        }
    };
    velocitySlider.onDragEnd = [this]
    {
        finishStepGesture(false);
        sliderDragging = false;
    };
    addAndMakeVisible(velocitySlider);
    swingSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    swingSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 38, 23);
    swingSlider.setRange(0.0, 75.0, 1.0);
    swingSlider.setValue(0.0, juce::dontSendNotification);
    swingSlider.setTextValueSuffix("%");
    swingSlider.setTooltip("Delay alternate sixteenth steps by this percentage of a step; Apply swing edits "
                           "the whole pattern");
    addAndMakeVisible(swingSlider);
    addAndMakeVisible(velocityLabel);
    swingLabel.setText("Swing", juce::dontSendNotification);
    addAndMakeVisible(swingLabel);
    applySwingButton.onClick = [this] { operation(5); };
    soundButton.onClick = [this] { showSoundSettings(workspace, rowPitchFor(selectedRow), &soundButton); };
    renameRowButton.onClick = [this] { renameRow(); };
    pianoRollButton.setTooltip("Open this same drum or instrument pattern in Piano roll, centered on the "
                               "selected source pitch. Both editors change the same notes.");
    pianoRollButton.onClick = [this] { workspace.showStepRowInPiano(selectedRow); };
    for (juce::Component* button : std::initializer_list<juce::Component*> {
             &applySwingButton, &soundButton, &renameRowButton, &pianoRollButton })
        addAndMakeVisible(button);

    hintLabel.setFont(juce::Font(11.0f));
    hintLabel.setJustificationType(juce::Justification::centredLeft);
    setThemedColour(hintLabel, juce::Label::textColourId, palette::secondaryText);
    hintLabel.setText("Choose a source bar, Copy bar, then choose a destination and Paste bar.",
                      juce::dontSendNotification);
    hintLabel.setTooltip(hintLabel.getText());
    addAndMakeVisible(hintLabel);
    addSampleKitButton.setTooltip(
        "Add a sample drum kit and a four-bar pattern. Click steps or drop your own sounds onto its rows.");
    addSampleKitButton.onClick = [this]
    {
        // The Browser adds sample kits once its actions arrive; until then the view only refreshes.
        rebuild();
    };
    addAndMakeVisible(addSampleKitButton);

    // Both scroll bars start hidden and report to this rack as their listener; layout decides when
    // they show.
    rowScrollBar.setSingleStepSize(1.0);
    columnScrollBar.setSingleStepSize(1.0);
    rowScrollBar.addListener(this);
    columnScrollBar.addListener(this);
    addChildComponent(rowScrollBar);
    addChildComponent(columnScrollBar);

    // Eight page buttons; button i shows the bar pageFirstBar + i, so the same buttons serve every
    // page.
    for (int i = 0; i < 8; ++i)
    {
        auto& button = barButtons[static_cast<std::size_t>(i)];
        button.setClickingTogglesState(false);
        button.onClick = [this, i] { showBar(pageFirstBar + i, true); };
        addChildComponent(button);
    }
}

// ---- What the view was built from

const MidiPattern* Workspace::ChannelRack::currentPattern() const
{
    // An uncommitted draft takes the place of the focused pattern, so the grid shows a gesture's
    // edits before they reach the document.
    if (draft.has_value())
        return &*draft;
    return workspace.pianoRoll != nullptr ? workspace.pianoRoll->focusedPattern() : nullptr;
}

bool Workspace::ChannelRack::editInProgress() const
{
    // Any one of these counts: an open step gesture, a pending velocity edit, a slider drag, a
    // lane gesture, or text entry in this component.
    return gestureContext.has_value() || velocityEdited || sliderDragging || laneGesture ||
           isTextEntryActive(*this);
}

bool Workspace::ChannelRack::isViewCurrent() const
{
    const Track* track = workspace.selectedTrack();
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    // A missing track or pattern compares as an empty id and revision 0. The focused pattern is
    // read directly, so a draft does not count here.
    return workspace.documentSession.identity() == shownDocumentIdentity &&
           (track != nullptr ? track->id : std::string()) == shownTrackId &&
           (pattern != nullptr ? pattern->id : std::string()) == shownPatternId &&
           (pattern != nullptr ? pattern->revision : 0) == shownRevision;
}

int Workspace::ChannelRack::pageStartBar() const noexcept
{
    return desktop::pageStartBar(focusedBar, barsPerView);
}

int Workspace::ChannelRack::rowPitchFor(int pitch) const
{
    const Track* track = workspace.selectedTrack();
    // Every row of a shared drum part sounds the track's pad note; on other tracks the row pitch
    // is the sounding pitch.
    return isSharedDrumPart(track) ? track->padNote : pitch;
}

juce::String Workspace::ChannelRack::rowName(int pitch) const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr)
        return {};
    return toJuceString(stepRowDisplayName(workspace.documentSession.song(), *track, rowPitchFor(pitch)));
}

StepGridView Workspace::ChannelRack::gridView() const
{
    return { gridArea, rowHeight, stepWidth, firstVisibleRow, firstVisibleStep };
}

juce::Rectangle<float> Workspace::ChannelRack::stepBounds(int visibleRow, int step) const
{
    return stepCellBounds(gridView(), visibleRow, step);
}

std::optional<std::pair<int, int>> Workspace::ChannelRack::stepAt(juce::Point<float> point) const
{
    // The check on bars comes first, so that an unavailable pattern has no hit cells.
    if (bars.empty())
        return std::nullopt;
    const auto cell = stepCellAt(gridView(), point, rows.size(), steps.size());
    if (!cell.has_value())
        return std::nullopt;
    // The first element is the row's pitch, not its visible index; the second is the column index
    // within steps.
    return std::pair { rows[static_cast<std::size_t>(cell->rowIndex)], cell->step };
}

void Workspace::ChannelRack::indexHits()
{
    indexStepHits(currentPattern(), rows, bars, steps, hits);
}

// ---- rebuild

void Workspace::ChannelRack::rebuild()
{
    ++rebuilds;
    // A draft whose gesture no longer matches the document is dropped before anything is read from
    // it.
    if (gestureContext.has_value() && !isGestureCurrent())
        cancelDraft();

    const Song& song = workspace.documentSession.song();
    const Track* track = workspace.selectedTrack();
    const MidiPattern* pattern = currentPattern();
    const std::uint64_t identity = workspace.documentSession.identity();
    const std::string trackId = track != nullptr ? track->id : std::string();
    const std::string patternId = pattern != nullptr ? pattern->id : std::string();

    // A new document, track or pattern resets scroll, bar and selection. A new revision alone
    // keeps them and only makes the status due.
    const bool viewChanged =
        identity != shownDocumentIdentity || trackId != shownTrackId || patternId != shownPatternId;
    const bool statusDue = viewChanged || (pattern != nullptr ? pattern->revision : 0) != shownRevision;
    bool barChosen = false;

    // The chooser shows a bar other than the one last written to it, so that bar becomes the
    // focused bar and following the playhead stops. On a view change the reset to bar 0 below
    // takes precedence.
    if (!viewChanged && barChooser.getSelectedId() > 0 && barChooser.getSelectedId() != shownBarId)
    {
        cancelDraft();
        selectedStep = -1;
        firstVisibleStep = 0;
        playingStep = -1;
        focusedBar = barChooser.getSelectedId() - 1;
        followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
        barChosen = true;
    }
    if (viewChanged)
    {
        releaseAuditionNotes();
        cancelDraft();
        firstVisibleRow = 0;
        firstVisibleStep = 0;
        focusedBar = 0;
        selectedStep = -1;
        // A different document identity means a different project, so the hint and the copied bar
        // are cleared.
        if (identity != shownDocumentIdentity)
        {
            hintLabel.setText("Choose a source bar, Copy bar, then choose a destination and Paste bar.",
                              juce::dontSendNotification);
            hintLabel.setTooltip(hintLabel.getText());
            messageShown = false;
            // A bar copied from another project has no place here.
            barClipboard.reset();
            clipboardSource.clear();
        }
        shownDocumentIdentity = identity;
        shownTrackId = trackId;
        shownPatternId = patternId;
    }
    // The draft may just have been dropped.
    pattern = currentPattern();

    // This keeps the controls' onChange handlers quiet while rebuild sets them. The flag is
    // cleared by hand before layout, so the code run after that point takes effect normally.
    const juce::ScopedValueSetter<bool> updating(updatingControls, true);
    unavailableMessage.clear();

    bars.clear();
    if (pattern != nullptr)
    {
        // stepBars gives no bars for a pattern too long for this grid. bars then stays empty and
        // the message below explains why.
        if (auto built = stepBars(*pattern); built.has_value())
            bars = std::move(*built);
        else
            unavailableMessage =
                "This pattern is too long for Steps. Use Piano to edit it, or create a shorter pattern.";
    }
    shownRevision = pattern != nullptr ? pattern->revision : 0;
    const int barCount = static_cast<int>(bars.size());
    // The clamp keeps the focused bar inside the new bar list. With 4 bars a focusedBar of 6
    // becomes 3; with no bars it becomes 0.
    focusedBar = std::clamp(focusedBar, 0, std::max(barCount - 1, 0));

    // Only the current page's columns are built, so selectedStep must be checked again against the
    // new count.
    steps = pageColumns(bars, pageStartBar(), barsPerView);
    if (selectedStep >= stepCount())
        selectedStep = -1;

    // Items are refilled only for a new view or a new bar count, so an ordinary refresh keeps the
    // chooser's list as it is.
    if (viewChanged || barChooser.getNumItems() != barCount)
    {
        barChooser.clear(juce::dontSendNotification);
        const juce::String total = " / " + juce::String(barCount);
        for (int n = 1; n <= barCount; ++n)
            barChooser.addItem("Bar " + juce::String(n) + total, n);
    }
    // With no bars, id 0 clears the selection; the onChange handler ignores 0.
    shownBarId = barCount > 0 ? focusedBar + 1 : 0;
    barChooser.setSelectedId(shownBarId, juce::dontSendNotification);

    if (const auto& dock = workspace.dockPanels[stepsPanelIndex]; dock != nullptr)
    {
        juce::String title =
            "Steps / " + (track != nullptr ? toJuceString(track->name) : juce::String("Choose a drum track"));
        if (pattern != nullptr)
            title += " / " + toJuceString(pattern->name);
        title += juce::String::fromUTF8(" \xe2\x80\x94 ") +
                 projectDisplayName(song, workspace.documentSession.projectPath());
        // The title is written, and the dock repainted, only when the text actually differs; a
        // floating window takes the same name.
        if (dock->title != title)
        {
            dock->title = title;
            if (dock->floatingWindow != nullptr)
                dock->floatingWindow->setName(title);
            dock->repaint();
        }
    }

    rows.clear();
    // Tracks of kind 1 get no rows.
    if (track != nullptr && track->trackKind != 1)
    {
        for (const auto pitch : stepRowPitches(song, *track, pattern))
            rows.push_back(pitch);
        if (isSharedDrumPart(track) && pattern != nullptr)
        {
            const MidiClip* clip = placingClip(*track, pattern->id, workspace.selectedClipId);
            // A shared drum part gets one row, at the source pitch that sounds as the pad note
            // after the clip's transpose. Example: pad note 36 with transpose 2 gives row 34. A
            // result outside 0 to 127 leaves no rows.
            const int pitch = track->padNote - (clip != nullptr ? clip->transpose : 0);
            rows.clear();
            if (pitch >= 0 && pitch <= 127)
                rows.push_back(pitch);
        }
        // Only pitches that some note of the pattern uses are kept; this filter also applies to a
        // shared drum part's single row.
        if (usedSoundsToggle.getToggleState() && pattern != nullptr)
            std::erase_if(rows,
                          [&](int pitch)
                          {
                              return std::none_of(pattern->notes.begin(), pattern->notes.end(),
                                                  [pitch](const Note& note) { return note.pitch == pitch; });
                          });
    }
    if (!rows.empty())
    {
        // The earlier row is kept if possible unless the view changed. On a view change the rows
        // scroll so that the chosen row is at the top.
        selectedRow = chooseStepRow(rows, pattern, !viewChanged, selectedRow);
        if (viewChanged)
            firstVisibleRow =
                static_cast<int>(std::find(rows.begin(), rows.end(), selectedRow) - rows.begin());
    }

    editable = canEdit();
    const bool shown = pattern != nullptr;
    const bool allowed = workspace.editingAllowed();
    barChooser.setEnabled(shown);
    previousBarButton.setEnabled(focusedBar > 0);
    nextBarButton.setEnabled(focusedBar + 1 < barCount);
    // Velocity edits a single hit, so it is off in Overview; paste also needs a copied bar.
    velocitySlider.setEnabled(editable && !overview);
    copyBarButton.setEnabled(shown && unavailableMessage.isEmpty());
    pasteBarButton.setEnabled(editable && barClipboard.has_value());
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &duplicateBarButton, &clearBarButton, &lengthButton, &applySwingButton })
        control->setEnabled(editable && shown);
    swingSlider.setEnabled(editable);
    soundButton.setEnabled(track != nullptr && track->trackKind != 1);
    pianoRollButton.setEnabled(shown && allowed);
    renameRowButton.setEnabled(track != nullptr && track->trackKind != 1 && !track->locked && allowed);
    addSampleKitButton.setVisible(!shown);
    addSampleKitButton.setEnabled(allowed);

    // During a drag the slider keeps the user's value. Otherwise it shows the selected hit's
    // velocity, or the new-note velocity when no hit is found or the lookup throws.
    if (!sliderDragging)
    {
        int velocity = workspace.newNoteVelocity;
        if (pattern != nullptr && selectedStep >= 0)
            try
            {
                const auto found = pattern->findStepNote(steps[static_cast<std::size_t>(selectedStep)].tick,
                                                         selectedRow, stepGridTicks);
                if (found >= 0)
                    velocity = pattern->notes[static_cast<std::size_t>(found)].velocity;
            }
            catch (const std::exception&)
            {
            }
        velocitySlider.setValue(velocity, juce::dontSendNotification);
    }

    updatingControls = false;
    layOut();
    indexHits();
    // Overview fits every bar, so only a bar picked in the chooser in paged view needs a scroll.
    if (barChosen && !overview)
    {
        scrollToFocusedBar();
    }
    // The status line belongs to whatever the user is doing: a refresh after someone else's change
    // (an open, a save, another editor's edit) must not overwrite what that one reported there.
    if (statusDue || barChosen)
        updateStatus(barChosen || hasKeyboardFocus(true));
    repaint();
}

// ---- Pages and bars

void Workspace::ChannelRack::showBar(int bar, bool chosenByUser)
{
    // With no bars there is nothing to clamp to, and the draft and selection are left as they are.
    if (bars.empty())
        return;
    cancelDraft();
    selectedStep = -1;
    firstVisibleStep = 0;
    // Out-of-range requests land on an end bar: -1 becomes 0.
    focusedBar = std::clamp(bar, 0, static_cast<int>(bars.size()) - 1);
    // A bar picked by the user stops playhead following, the same as a choice made in the chooser.
    if (chosenByUser)
        followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
    playingStep = -1;
    // Rebuild first, so the page's columns exist for the scroll and for playhead following.
    rebuild();
    scrollToFocusedBar();
    followPlayhead();
    if (chosenByUser)
        updateStatus(true);
}

void Workspace::ChannelRack::scrollToFocusedBar()
{
    // Overview shows every bar at once, so there is nothing to scroll to.
    if (overview)
        return;
    const auto first =
        std::find_if(steps.begin(), steps.end(), [this](const StepColumn& c) { return c.bar == focusedBar; });
    // A bar that is not on the current page leaves the scroll position unchanged.
    if (first == steps.end())
        return;
    firstVisibleStep = static_cast<int>(first - steps.begin());
    layOut();
    repaint();
}

void Workspace::ChannelRack::updateStatus(bool alsoWorkspace)
{
    // Without alsoWorkspace, a message that messageShown marks as showing is left in place.
    if (steps.empty() || (!alsoWorkspace && messageShown))
        return;
    messageShown = false;
    // This is the number of whole columns that fit, at least 1. Example: a 480-pixel grid with
    // 30-pixel steps shows 16.
    const int visible =
        std::max(1, static_cast<int>(static_cast<float>(gridArea.getWidth()) / std::max(stepWidth, 1.0f)));
    juce::String range;
    if (overview)
        range = " | Overview: click a bar to edit.";
    else
    {
        // The bar range is read from the first and last visible columns. Example: firstVisibleStep
        // 16, 16 visible, 64 steps, 4 per bar: columns 16 to 31 give bars 5 to 8.
        const int firstStep = std::clamp(firstVisibleStep, 0, stepCount() - 1);
        const int lastStep = std::min(firstVisibleStep + visible, stepCount()) - 1;
        range = " | Showing bars " + juce::String(steps[static_cast<std::size_t>(firstStep)].bar + 1) + "-" +
                juce::String(steps[static_cast<std::size_t>(std::max(lastStep, 0))].bar + 1) + ".";
    }
    juce::String text = "Bar " + juce::String(focusedBar + 1) +
                        " selected | Source: " + juce::String(bars.size()) + " bars" + range;
    if (hits.offGridCount > 0)
        text += " " + juce::String(hits.offGridCount) + " off-grid notes: edit in Piano.";
    else if (!overview)
        text += " Row ... offers fill, clear and sound controls.";
    const Track* track = workspace.selectedTrack();
    const MidiPattern* pattern = currentPattern();
    if (track != nullptr && !isSharedDrumPart(track) && pattern != nullptr)
    {
        // The first clip placing the pattern is used, replaced by the selected clip if that one
        // also places it. Shared drum parts are skipped because their row already takes the
        // transpose into account.
        const MidiClip* clip = nullptr;
        for (const auto& candidate : track->midiClips)
            if (candidate.patternId == pattern->id &&
                (clip == nullptr || candidate.id == workspace.selectedClipId))
            {
                clip = &candidate;
                if (candidate.id == workspace.selectedClipId)
                    break;
            }
        if (clip != nullptr && clip->transpose != 0)
            text += " Source pitches shown; clip transpose " + juce::String(clip->transpose) +
                    ". Use Sound to replace pads.";
    }
    hintLabel.setText(text, juce::dontSendNotification);
    hintLabel.setTooltip(text);
    // The workspace status line changes only on request; the hint label always does.
    if (alsoWorkspace)
        workspace.statusLine.setText(text, juce::dontSendNotification);
}

} // namespace quillvane::desktop
