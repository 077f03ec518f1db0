// The Steps editor's gestures: a click toggles a hit, a vertical drag or a press in the velocity
// lane sets velocities on a private draft, the keys move the selection and toggle hits. Every
// gesture captures the document's edit context when it begins and commits once at its end.

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/patterns/PatternSteps.h"
#include "document/patterns/StepRows.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

// The velocity of the hit in the step, or nothing; a pattern the step rules refuse has none.
std::optional<int> stepVelocity(const MidiPattern& pattern, std::int64_t tick, int pitch)
{
    // Any exception thrown while looking up the hit is swallowed, so callers treat a pattern the
    // step rules refuse the same as an empty step.
    try
    {
        // A negative index means the step has no hit at this pitch.
        const auto index = pattern.findStepNote(tick, pitch, stepGridTicks);
        if (index >= 0)
            return pattern.notes[static_cast<std::size_t>(index)].velocity;
    }
    catch (const std::exception&)
    {
    }
    return std::nullopt;
}

} // namespace

// Clears every piece of gesture state. Because mouseDrag, mouseUp and Escape all test
// gestureContext first, a gesture that has been cancelled ignores the rest of its mouse events. A
// pitch and step of -1 mean that no gesture is in progress.
void Workspace::ChannelRack::cancelDraft()
{
    gestureContext.reset();
    gestureBase.reset();
    draft.reset();
    velocityEdited = false;
    sliderDragging = false;
    laneGesture = false;
    gesturePitch = -1;
    gestureStep = -1;
}

// A gesture stays valid only while nothing has moved under it. The session must still be at the
// captured edit context, and the focused pattern must keep the snapshot's id and revision. The
// same track and clip must still be selected, and editing must still be allowed. Any change, such
// as another edit raising the revision, turns the gesture stale, and callers then drop it without
// committing.
bool Workspace::ChannelRack::isGestureCurrent() const
{
    if (!gestureContext.has_value() || !workspace.documentSession.isCurrent(*gestureContext))
        return false;
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    if (pattern == nullptr || !gestureBase.has_value() || gestureBase->id != pattern->id ||
        gestureBase->revision != pattern->revision)
        return false;
    const Track* track = workspace.selectedTrack();
    return track != nullptr && track->id == gestureTrackId && workspace.selectedClipId == gestureClipId &&
           workspace.editingAllowed();
}

void Workspace::ChannelRack::beginStepGesture(int pitch, int step, bool lane)
{
    // Any unfinished earlier gesture is dropped first, so its draft can never be committed under
    // the new one.
    cancelDraft();
    // A stale view is rebuilt, and no context is captured. The following drag and release then do
    // nothing.
    if (!isViewCurrent())
    {
        rebuild();
        return;
    }
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    // The step range check also rejects a press in the velocity lane past the last column. In that
    // case no context is captured, and updateVelocity cancels.
    if (pattern == nullptr || overview || !canEdit() || step < 0 || step >= stepCount())
        return;
    gestureContext = workspace.documentSession.captureEditContext({}, false);
    // A snapshot of the pattern. Every draft is rebuilt from this base, never from the previous
    // draft, and isGestureCurrent compares its id and revision.
    gestureBase = *pattern;
    gestureTrackId = workspace.selectedTrack()->id;
    gestureClipId = workspace.selectedClipId;

    // The selection follows the pressed cell.
    selectedRow = gesturePitch = pitch;
    selectedStep = gestureStep = step;
    // Bar chooser ids are one-based, so bar index 0 is id 1.
    focusedBar = steps[static_cast<std::size_t>(step)].bar;
    barChooser.setSelectedId(focusedBar + 1, juce::dontSendNotification);
    laneGesture = lane;
    shownBarId = focusedBar + 1;

    // This is the existing hit's velocity, or the default for new notes on an empty step. A
    // vertical drag measures its change from this value.
    gestureStartVelocity = stepVelocity(*pattern, steps[static_cast<std::size_t>(step)].tick, pitch)
                               .value_or(workspace.newNoteVelocity);
    // updatingControls stays true only while the slider is set, and it is restored when this scope
    // ends.
    const juce::ScopedValueSetter<bool> updating(updatingControls, true);
    velocitySlider.setValue(gestureStartVelocity, juce::dontSendNotification);
}

void Workspace::ChannelRack::updateVelocity(int velocity)
{
    // A stale gesture is discarded here, so no later draft or commit can use it.
    if (!isGestureCurrent())
    {
        cancelDraft();
        return;
    }
    workspace.attempt(
        [&]
        {
            // Input is clamped into MIDI velocity 1..127. For example, 140 becomes 127 and -20
            // becomes 1.
            const int v = std::clamp(velocity, 1, 127);
            // Built from gestureBase every time, so repeated drag updates do not add up: only the
            // last velocity counts.
            draft = setStepVelocity(*gestureBase, steps[static_cast<std::size_t>(gestureStep)].tick,
                                    gesturePitch, stepGridTicks, v);
            // Marks the gesture as a velocity edit, which stops finishStepGesture from toggling
            // the hit on release.
            velocityEdited = true;
            indexHits();
            repaint();
        });
}

void Workspace::ChannelRack::finishStepGesture(bool toggle)
{
    // A stale gesture commits nothing. The hits are still re-indexed and repainted, so a draft
    // already shown disappears.
    if (!isGestureCurrent())
    {
        cancelDraft();
        indexHits();
        repaint();
        return;
    }
    // A gesture that edited velocity commits its draft. Any other gesture starts from the
    // unchanged snapshot.
    MidiPattern edited = draft.has_value() ? *draft : *gestureBase;
    // Copied now because cancelDraft, just before the commit, resets gestureContext.
    const EditContext context = *gestureContext;
    // A toggle happens only for a plain press that was not Shift-selected and did not drag
    // velocity.
    if (toggle && !shiftSelect && !velocityEdited)
    {
        const auto& column = steps[static_cast<std::size_t>(gestureStep)];
        bool refused = false;
        workspace.attempt(
            [&]
            {
                // No hit at the column yet, so a new one is appended with the default new-note
                // velocity, using the column's bar.
                if (edited.findStepNote(column.tick, gesturePitch, stepGridTicks) < 0)
                {
                    std::vector<Note> notes(edited.notes.begin(), edited.notes.end());
                    notes.push_back(newStepHit(column, bars[static_cast<std::size_t>(column.bar)],
                                               gesturePitch, workspace.newNoteVelocity));
                    edited.notes = std::move(notes);
                    return;
                }
                // An existing hit is cleared instead. The step rules may refuse with
                // invalid_argument, and their message is shown in the Steps message.
                try
                {
                    edited = clearPatternStep(edited, column.tick, gesturePitch, stepGridTicks);
                }
                catch (const std::invalid_argument& refusal)
                {
                    setStepsMessage(juce::String::fromUTF8(refusal.what()));
                    refused = true;
                }
            });
        // When the clear is refused, nothing is committed. The view is only refreshed.
        if (refused)
        {
            cancelDraft();
            indexHits();
            repaint();
            return;
        }
    }
    cancelDraft();
    // The single commit of the gesture, labelled "Edit steps". It is made against the context
    // captured when the gesture began.
    applyPattern(std::move(edited), context, false, "Edit steps");
    indexHits();
    repaint();
}

// ---- The mouse

void Workspace::ChannelRack::mouseDown(const juce::MouseEvent& event)
{
    // Takes keyboard focus, so that later keys reach keyPressed.
    grabKeyboardFocus();
    if (!isViewCurrent())
    {
        rebuild();
        return;
    }
    const auto point = event.position;
    if (overview)
    {
        // In the overview, a click in the grid or the bar lane opens that bar. The column comes
        // from x. For example, a click 45 px into the grid with stepWidth 10 and firstVisibleStep
        // 0 gives column 4, clamped into range.
        if ((!gridArea.contains(point.toInt()) && !barLaneArea.contains(point.toInt())) || steps.empty())
            return;
        const int s = std::clamp(
            static_cast<int>((point.x - static_cast<float>(gridArea.getX())) / stepWidth) + firstVisibleStep,
            0, stepCount() - 1);
        // Leaves the overview for the one-bar view (view chooser id 1), showing the bar that holds
        // the clicked column.
        overview = false;
        barsPerView = 1;
        viewChooser.setSelectedId(1, juce::dontSendNotification);
        showBar(steps[static_cast<std::size_t>(s)].bar, true);
        return;
    }
    // Kept as the origin for measuring the vertical drag in mouseDrag.
    gesturePress = point;
    if (const auto cell = stepAt(point); cell.has_value())
    {
        const auto [pitch, step] = *cell;
        // A popup click only selects the cell and opens the hit menu. No gesture starts.
        if (event.mods.isPopupMenu())
        {
            cancelDraft();
            selectedRow = pitch;
            selectedStep = step;
            focusedBar = steps[static_cast<std::size_t>(step)].bar;
            rebuild();
            workspace.statusLine.setText("Steps: hit velocity/chance, bar commands and row tools." +
                                             selectedHitHint(),
                                         juce::dontSendNotification);
            showHitChanceMenu();
            return;
        }
        beginStepGesture(pitch, step, false);
        // A Shift-click begins a gesture and then cancels it at once, so it changes only the
        // selection, and the release commits nothing.
        shiftSelect = event.mods.isShiftDown();
        if (shiftSelect)
        {
            cancelDraft();
            selectedRow = pitch;
            selectedStep = step;
            focusedBar = steps[static_cast<std::size_t>(step)].bar;
            rebuild();
        }
        workspace.statusLine.setText(
            "Steps: click on/off; drag vertically for velocity; Shift-click selects." + selectedHitHint(),
            juce::dontSendNotification);
        repaint();
        return;
    }
    // A press in the velocity lane edits the selected row at the column under x. The velocity is
    // set immediately from the height of the press.
    if (velocityLaneArea.contains(point.toInt()))
    {
        beginStepGesture(
            selectedRow,
            static_cast<int>((point.x - static_cast<float>(velocityLaneArea.getX())) / stepWidth) +
                firstVisibleStep,
            true);
        shiftSelect = false;
        updateVelocity(laneVelocityAt(point.y, velocityLaneArea.getY(), velocityLaneArea.getHeight()));
    }
}

void Workspace::ChannelRack::mouseDrag(const juce::MouseEvent& event)
{
    // Drags without an active gesture, such as after Shift-select, Escape or a stale start, do
    // nothing.
    if (!gestureContext.has_value())
        return;
    // In the lane, the velocity follows the pointer's height directly.
    if (laneGesture)
        updateVelocity(
            laneVelocityAt(event.position.y, velocityLaneArea.getY(), velocityLaneArea.getHeight()));
    else
    {
        // On a cell, a dead zone of 2 px keeps a click from becoming a velocity edit. After that,
        // each pixel upward adds 2 velocity. For example, a start of 100 dragged 10 px up gives
        // 120. Dragged 60 px down it gives -20, which is clamped to 1.
        const float dy = event.position.y - gesturePress.y;
        if (std::abs(dy) > 2.0f)
            updateVelocity(gestureStartVelocity - static_cast<int>(std::lround(2.0f * dy)));
    }
    // Mirrors the draft's velocity in the slider without notifying its listeners.
    if (draft.has_value() && gestureStep >= 0 && gestureStep < stepCount())
    {
        const juce::ScopedValueSetter<bool> updating(updatingControls, true);
        velocitySlider.setValue(
            stepVelocity(*draft, steps[static_cast<std::size_t>(gestureStep)].tick, gesturePitch)
                .value_or(workspace.newNoteVelocity),
            juce::dontSendNotification);
    }
}

void Workspace::ChannelRack::mouseUp(const juce::MouseEvent&)
{
    // Lane gestures commit without toggling. A cell press toggles unless velocity was dragged.
    if (gestureContext.has_value())
        finishStepGesture(!laneGesture);
}

void Workspace::ChannelRack::mouseWheelMove(const juce::MouseEvent& event,
                                            const juce::MouseWheelDetails& wheel)
{
    // Scrolls columns with Shift held, or when the horizontal wheel motion is larger than the
    // vertical.
    const bool columns = event.mods.isShiftDown() || std::abs(wheel.deltaX) > std::abs(wheel.deltaY);
    // With Shift, the vertical wheel scrolls columns.
    const float delta = event.mods.isShiftDown() ? wheel.deltaY : columns ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    int& position = columns ? firstVisibleStep : firstVisibleRow;
    // Each wheel event moves two rows or columns, forward when the delta is negative. layOut then
    // clamps the position into range.
    position += delta < 0.0f ? 2 : -2;
    layOut();
    repaint();
}

// ---- Keys

bool Workspace::ChannelRack::keyPressed(const juce::KeyPress& key)
{
    // Returning false lets a focused text editor receive its own keys.
    if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;
    if (!isViewCurrent())
    {
        rebuild();
        return true;
    }
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const bool ctrl = mods.isCommandDown();
    const bool plain = !mods.isShiftDown() && !ctrl && !mods.isAltDown();
    // Escape abandons a gesture in progress without committing it.
    if (code == juce::KeyPress::escapeKey && plain && gestureContext.has_value())
    {
        cancelDraft();
        rebuild();
        return true;
    }
    // Command shortcuts with no other modifier. The letter is upper-cased, so the key code's case
    // does not matter. B and D both run operation 3.
    if (ctrl && !mods.isShiftDown() && !mods.isAltDown())
    {
        const int letter = juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(code));
        if (letter == 'P')
        {
            workspace.showStepRowInPiano(selectedRow);
            return true;
        }
        if (letter == 'C' || letter == 'V' || letter == 'B' || letter == 'D')
        {
            operation(letter == 'C' ? 1 : letter == 'V' ? 2 : 3);
            return true;
        }
    }

    const bool isDelete = code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey;
    const bool isNavigation = code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey ||
                              code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey ||
                              code == juce::KeyPress::upKey || code == juce::KeyPress::downKey ||
                              code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;
    const bool isReturn = code == juce::KeyPress::returnKey;
    const MidiPattern* pattern = currentPattern();
    // With nothing to edit, the editing and navigation keys are swallowed so the workspace never
    // acts on them. All other keys go to the workspace.
    if (pattern == nullptr || rows.empty())
    {
        if (isDelete || isReturn || isNavigation)
            return true;
        return workspace.keyPressed(key);
    }
    // Delete or Backspace with any modifier is swallowed.
    if (isDelete && (ctrl || mods.isShiftDown() || mods.isAltDown()))
        return true;

    // The overview handles only Return (open the focused bar in the one-bar view) and Left/Right
    // (move the focused bar). Other plain keys fall through to the handling below.
    if (overview)
    {
        if (ctrl || mods.isAltDown())
            return workspace.keyPressed(key);
        if (isDelete)
            return true;
        if (isReturn)
        {
            overview = false;
            barsPerView = 1;
            viewChooser.setSelectedId(1, juce::dontSendNotification);
            showBar(focusedBar, true);
            return true;
        }
        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        {
            showBar(focusedBar + (code == juce::KeyPress::leftKey ? -1 : 1), true);
            return true;
        }
    }
    else if (ctrl || mods.isAltDown())
        return workspace.keyPressed(key);

    if (mods.isShiftDown())
        return workspace.keyPressed(key);

    if (steps.empty())
    {
        if (isNavigation || isReturn || isDelete)
            return true;
        return workspace.keyPressed(key);
    }
    // The index of the first column of the focused bar, or 0 when no column belongs to it.
    const auto firstColumnOfFocusedBar = [this]
    {
        const auto it = std::find_if(steps.begin(), steps.end(),
                                     [this](const StepColumn& c) { return c.bar == focusedBar; });
        return it == steps.end() ? 0 : static_cast<int>(it - steps.begin());
    };
    // Return and Delete run a complete toggle gesture at once. With no selected step, the focused
    // bar's first column is used.
    if (isReturn || isDelete)
    {
        if (!canEdit())
            return true;
        if (selectedStep < 0)
            selectedStep = firstColumnOfFocusedBar();
        // Delete acts only on an existing hit, so it never adds one. Return toggles in both
        // directions.
        if (isDelete &&
            !stepVelocity(*pattern, steps[static_cast<std::size_t>(selectedStep)].tick, selectedRow)
                 .has_value())
            return true;
        shiftSelect = false;
        // If beginStepGesture refuses, for example because the view is stale, finishStepGesture
        // finds the gesture stale and only repaints.
        beginStepGesture(selectedRow, selectedStep, false);
        finishStepGesture(true);
        return true;
    }
    // Page Up and Page Down move to the previous or next bar.
    if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        showBar(focusedBar + (code == juce::KeyPress::pageUpKey ? -1 : 1), true);
        return true;
    }
    if (isNavigation)
    {
        cancelDraft();
        const auto found = std::find(rows.begin(), rows.end(), selectedRow);
        // The selected row's index in rows, or 0 when it is no longer listed. Up and Down stay
        // within the first and last rows.
        int h = found == rows.end() ? 0 : static_cast<int>(found - rows.begin());
        if (code == juce::KeyPress::upKey)
            h = std::max(h - 1, 0);
        else if (code == juce::KeyPress::downKey)
            h = std::min(h + 1, static_cast<int>(rows.size()) - 1);
        selectedRow = rows[static_cast<std::size_t>(h)];
        // Left and Right move one step only once a step is selected. The first press with no
        // selection goes to the focused bar's first column.
        if (code == juce::KeyPress::endKey)
            selectedStep = stepCount() - 1;
        else if (code == juce::KeyPress::homeKey)
            selectedStep = 0;
        else if (selectedStep < 0)
            selectedStep = firstColumnOfFocusedBar();
        else if (code == juce::KeyPress::leftKey)
            selectedStep = std::max(selectedStep - 1, 0);
        else if (code == juce::KeyPress::rightKey)
            selectedStep = std::min(selectedStep + 1, stepCount() - 1);

        // Scrolls the selected row into view. Past the bottom, the row becomes the last visible
        // one. For example, with 5 visible rows starting at 0, row 5 gives firstVisibleRow 1. With
        // fewer than 2 visible rows, it becomes the first row shown.
        const int visibleRows = gridArea.getHeight() / std::max(rowHeight, 1);
        if (h < firstVisibleRow)
            firstVisibleRow = h;
        else if (h >= firstVisibleRow + visibleRows)
            firstVisibleRow = visibleRows < 2 ? h : h - visibleRows + 1;
        // The same for columns, with at least one visible column counted.
        const int visibleColumns =
            std::max(1, static_cast<int>(static_cast<float>(gridArea.getWidth()) / stepWidth));
        if (selectedStep < firstVisibleStep)
            firstVisibleStep = selectedStep;
        else if (selectedStep >= firstVisibleStep + visibleColumns)
            firstVisibleStep = selectedStep - visibleColumns + 1;
        // A copy: rebuild below replaces the columns.
        const StepColumn column = steps[static_cast<std::size_t>(selectedStep)];
        focusedBar = column.bar;
        rebuild();
        // The step number within the bar is one-based: (column tick - bar start) / stepGridTicks +
        // 1.
        const auto& bar = bars[static_cast<std::size_t>(focusedBar)];
        workspace.statusLine.setText(
            "Steps: " + rowName(selectedRow) + ", bar " + juce::String(focusedBar + 1) + ", step " +
                juce::String((column.tick - bar.start) / stepGridTicks + 1) +
                ". Enter toggles; Delete removes; drag vertically for velocity." + selectedHitHint(),
            juce::dontSendNotification);
        return true;
    }
    if (code == juce::KeyPress::F2Key)
    {
        renameRow();
        return true;
    }
    return workspace.keyPressed(key);
}

} // namespace quillvane::desktop
