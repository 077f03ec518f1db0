/*
 * Dragging the velocity caps of the focused pattern changes the velocities of the selected notes.
 * mouseDown first clears any earlier gesture. It then resolves the cap under the pointer and
 * adjusts the roll's selection. Next it snapshots the notes, the indices of the selected unlocked
 * notes, the selection, the pattern and track ids, an edit context and the panel generation. Once
 * the pointer passes a small threshold, mouseDrag turns the vertical travel into one shared delta,
 * and paint previews that delta. mouseUp applies the clamped delta to the snapshot and commits it
 * through the workspace. Whenever isGestureCurrent finds any snapshotted condition changed, the
 * gesture is cancelled instead.
 */
#include "workspace/pianoroll/VelocityLane.h"

#include "workspace/pianoroll/PianoGeometry.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "shell/Palette.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace quillvane::desktop
{
namespace
{

// The selected track index picks one of these colours modulo eight.
constexpr std::array<std::uint32_t, 8> trackCapColours { 0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                                         0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4 };

// A press on a cap becomes a drag only once the pointer left this radius.
constexpr float dragThreshold = 3.0f;

} // namespace

Workspace::VelocityLane::VelocityLane(Workspace& owner)
    : workspace(owner)
{
    setName("Note velocities. Select a cap, then drag to change the selected velocities.");
    // Focus lets keys reach keyPressed, which passes them on to the roll.
    setWantsKeyboardFocus(true);
}

// Hit testing uses the same pixels-per-tick, horizontal scroll and lane height as the drawing, so
// a hit matches what is drawn. Without a focused pattern, nothing can be hit.
int Workspace::VelocityLane::capIndexAt(juce::Point<float> point) const
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    if (pattern == nullptr)
        return -1;
    return velocityCapIndexAt(pattern->notes, point, workspace.pianoRoll->pixelsPerTick,
                              static_cast<float>(workspace.pianoViewport.getViewPositionX()), getHeight());
}

// The pattern's current notes are compared with the snapshot element by element. So any edit made
// elsewhere during the drag ends the gesture, even one that keeps the same pattern id. A changed
// selection or panel generation ends it too.
bool Workspace::VelocityLane::isGestureCurrent() const
{
    if (!gestureContext.has_value() || !workspace.editingAllowed() ||
        !workspace.documentSession.isCurrent(*gestureContext))
        return false;
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    const Track* track = workspace.selectedTrack();
    return pattern != nullptr && pattern->id == gesturePatternId &&
           std::equal(pattern->notes.begin(), pattern->notes.end(), gestureOriginal.begin(),
                      gestureOriginal.end()) &&
           track != nullptr && track->id == gestureTrackId &&
           workspace.pianoRoll->selectedKeys == selectionAtStart &&
           workspace.pianoViewGeneration == panelGeneration;
}

// Leaves hoveredCap and the roll's selection as they are. It resets only what one gesture
// recorded.
void Workspace::VelocityLane::cancelGesture()
{
    gestureContext.reset();
    dragIndices.clear();
    gestureOriginal.clear();
    velocityDelta = 0;
    dragging = false;
    repaint();
}

// Repaints only when the hovered cap actually changes.
void Workspace::VelocityLane::mouseMove(const juce::MouseEvent& event)
{
    const int cap = capIndexAt(event.position);
    if (cap != hoveredCap)
    {
        hoveredCap = cap;
        repaint();
    }
}

void Workspace::VelocityLane::mouseExit(const juce::MouseEvent&)
{
    hoveredCap = -1;
    repaint();
}

void Workspace::VelocityLane::mouseDown(const juce::MouseEvent& event)
{
    // The earlier gesture's state is cleared first, so a press that returns early never leaves a
    // half-made gesture behind. A right button press starts no gesture.
    cancelGesture();
    if (!workspace.editingAllowed() || event.mods.isRightButtonDown())
        return;
    workspace.editTargetIsTimeline = false;
    if (isShowing())
        grabKeyboardFocus();
    PianoRoll& roll = *workspace.pianoRoll;
    roll.pruneSelection();
    const MidiPattern* pattern = roll.focusedPattern();
    const Track* track = workspace.selectedTrack();
    if (pattern == nullptr || track == nullptr)
        return;
    const int index = capIndexAt(event.position);
    if (index < 0)
        return;
    const auto hit = static_cast<std::size_t>(index);
    // Clicking an unselected cap replaces the selection, or adds to it when Shift is held.
    // Clicking a cap that is already selected keeps the whole selection, so a multi-note drag can
    // start from any selected cap.
    if (!roll.isNoteSelected(pattern->notes[hit], hit))
    {
        if (!event.mods.isShiftDown())
            roll.selectedKeys.clear();
        roll.selectedKeys.push_back(roll.noteSelectionKey(pattern->notes[hit], hit));
    }
    gestureOriginal.assign(pattern->notes.begin(), pattern->notes.end());
    // The selection keys go into a set for fast lookup. Locked notes are left out of dragIndices
    // even when selected, so a drag on locked notes alone changes nothing.
    const std::unordered_set<std::string> keys(roll.selectedKeys.begin(), roll.selectedKeys.end());
    for (std::size_t i = 0; i < gestureOriginal.size(); ++i)
        if (!gestureOriginal[i].locked && keys.contains(roll.noteSelectionKey(gestureOriginal[i], i)))
            dragIndices.push_back(i);
    // These are the values isGestureCurrent later compares against.
    selectionAtStart = roll.selectedKeys;
    gesturePatternId = pattern->id;
    gestureTrackId = track->id;
    gestureContext = workspace.documentSession.captureEditContext({}, false);
    panelGeneration = workspace.pianoViewGeneration;
    dragStart = event.position;
    // The roll is repainted because the click may have changed its selection.
    roll.repaint();
    repaint();
}

void Workspace::VelocityLane::mouseDrag(const juce::MouseEvent& event)
{
    if (!gestureContext.has_value())
        return;
    if (!isGestureCurrent())
    {
        cancelGesture();
        return;
    }
    // Until the pointer has moved 3 px from the press, the press is only a selection click. Once
    // that happens, dragging stays true even if the pointer comes back.
    if (!dragging && event.position.getDistanceFrom(dragStart) < dragThreshold)
        return;
    dragging = true;
    // The travel is dragStart.y minus the current y, so dragging upward gives a positive value.
    velocityDelta =
        velocityLaneDelta(gestureOriginal, dragIndices, dragStart.y - event.position.y, getHeight());
    repaint();
}

void Workspace::VelocityLane::mouseUp(const juce::MouseEvent&)
{
    // A bare click, a zero delta or a gesture that is no longer current commits nothing and just
    // cancels.
    if (isGestureCurrent() && dragging && velocityDelta != 0)
    {
        std::vector<Note> notes = gestureOriginal;
        for (const std::size_t i : dragIndices)
            if (i < notes.size() && !notes[i].locked)
                notes[i].velocity = std::clamp(notes[i].velocity + velocityDelta, 1, 127);
        // The gesture state is cleared before the commit, so no preview delta is left over once
        // the new notes are in place.
        cancelGesture();
        workspace.replacePatternNotes(std::move(notes));
        return;
    }
    cancelGesture();
}

bool Workspace::VelocityLane::keyPressed(const juce::KeyPress& key)
{
    return workspace.pianoRoll->keyPressed(key);
}

// Painting takes two passes. The first counts the caps within -40 px to width + 8 px. The second
// draws those caps, showing the drag preview where it applies.
void Workspace::VelocityLane::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF191919));
    g.setColour(juce::Colour(0xFF3D3B3E));
    g.drawHorizontalLine(0, 0.0f, static_cast<float>(getWidth()));
    const PianoRoll& roll = *workspace.pianoRoll;
    const MidiPattern* pattern = roll.focusedPattern();
    if (pattern == nullptr)
        return;
    const int height = getHeight();
    const float scrollX = static_cast<float>(workspace.pianoViewport.getViewPositionX());
    const auto trackColour =
        juce::Colour(trackCapColours[static_cast<std::size_t>(std::max(workspace.selectedTrackIndex, 0)) %
                                     trackCapColours.size()]);
    // The preview also needs isGestureCurrent. So a gesture invalidated by an outside edit stops
    // previewing before the next drag event cancels it.
    const bool showDelta = velocityDelta != 0 && isGestureCurrent();
    std::vector<char> dragged;
    if (showDelta)
    {
        // Sized to the current notes. The bound check covers indices that came from the snapshot.
        dragged.assign(pattern->notes.size(), 0);
        for (const std::size_t i : dragIndices)
            if (i < dragged.size())
                dragged[i] = 1;
    }
    const auto& selectedSet = roll.selectedKeySet();
    const float right = static_cast<float>(getWidth()) + 8.0f;
    // Thousands of caps in view draw plainly and without their numbers, which would only overlap.
    std::size_t inView = 0;
    for (const Note& note : pattern->notes)
    {
        const float x = static_cast<float>(note.start) * roll.pixelsPerTick - scrollX;
        inView += x >= -40.0f && x <= right ? 1 : 0;
    }
    // Above 2,000 caps in view, caps are drawn as plain rectangles and only the hovered cap gets a
    // number. Selected caps still widen.
    const bool dense = inView > 2'000;
    g.setFont(juce::Font(10.0f));
    for (std::size_t i = 0; i < pattern->notes.size(); ++i)
    {
        const Note& note = pattern->notes[i];
        // Only the caps in view are drawn; a long pattern's notes are mostly off to the side.
        const float x = static_cast<float>(note.start) * roll.pixelsPerTick - scrollX;
        if (x < -40.0f || x > right)
            continue;
        int velocity = note.velocity;
        // The same clamp as in mouseUp, so the preview shows the value that would be committed.
        if (showDelta && dragged[i] != 0)
            velocity = std::clamp(velocity + velocityDelta, 1, 127);
        // The cap centre is computed from a copy carrying the preview velocity, so the drawing
        // shows the dragged height.
        Note shown = note;
        shown.velocity = velocity;
        const auto centre = velocityCapCentre(shown, roll.pixelsPerTick, scrollX, height);
        // When nothing is selected, this skips building a key for each note.
        const bool selected = !selectedSet.empty() && selectedSet.contains(roll.noteSelectionKey(note, i));
        const bool emphasised = selected || static_cast<int>(i) == hoveredCap;
        g.setColour(note.locked ? juce::Colour(0xFF000000u | paletteColour(palette::disabledText))
                                : trackColour);
        g.drawVerticalLine(static_cast<int>(centre.x), centre.y, static_cast<float>(height - 2));
        const float capWidth = emphasised ? 12.0f : 8.0f;
        if (dense)
        {
            g.fillRect(centre.x - capWidth / 2.0f, centre.y - 3.0f, capWidth, 6.0f);
            if (static_cast<int>(i) != hoveredCap)
                continue;
        }
        else
            g.fillRoundedRectangle(centre.x - capWidth / 2.0f, centre.y - 3.0f, capWidth, 6.0f, 1.5f);
        if (emphasised)
        {
            g.setColour(juce::Colour(0xFFE5E3DF));
            const float textY =
                std::clamp(centre.y - 12.0f, 1.0f, std::max(static_cast<float>(height) - 13.0f, 1.0f));
            g.drawText(juce::String(velocity), juce::Rectangle<float>(centre.x + 8.0f, textY, 30.0f, 12.0f),
                       juce::Justification::centredLeft, true);
        }
    }
}

} // namespace quillvane::desktop
