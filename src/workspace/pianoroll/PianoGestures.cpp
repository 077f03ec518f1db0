// What the mouse does in the piano roll: box selection, clicking and Shift-clicking notes,
// moving, resizing, copying by Ctrl-drag, re-velocitying, drawing, painting and erasing, the
// right-click menu and the double-click's note. A drag only changes the roll's preview; the
// release commits at most one edit, and only while the pattern, the document and the view are the
// ones the press was made in.

#include "workspace/pianoroll/NoteRules.h"
#include "workspace/pianoroll/PianoGeometry.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/EditingCursors.h"

#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// These values are compared against workspace.pianoTool.
constexpr int selectTool = 1;
constexpr int drawTool = 2;
constexpr int eraseTool = 3;
constexpr int lengthTool = 4;
constexpr int velocityTool = 5;
constexpr int paintTool = 6;

// A press becomes a drag only once the pointer left this radius.
constexpr float dragThreshold = 3.0f;

// Each call makes a new UUID-based id. A new note's selection key is "event:" plus this id.
std::string freshNoteId()
{
    return "note-" + juce::Uuid().toString().toStdString();
}

// std::round sends halves away from zero, so half a row counts as a whole row.
std::int64_t roundAway(double value)
{
    return static_cast<std::int64_t>(std::round(value));
}

} // namespace

int Workspace::PianoRoll::noteIndexAt(juce::Point<float> point) const
{
    const MidiPattern* pattern = focusedPattern();
    if (pattern == nullptr)
        return -1;
    return noteIndexAtPoint(pattern->notes, point, pixelsPerTick, rowHeight());
}

// The lock comes from the selected track; no track counts as unlocked.
NoteHit Workspace::PianoRoll::hitTestNote(juce::Point<float> point) const
{
    const MidiPattern* pattern = focusedPattern();
    if (pattern == nullptr)
        return NoteHit::none;
    const Track* track = workspace.selectedTrack();
    return hitTestNoteAt(pattern->notes, point, pixelsPerTick, rowHeight(),
                         track != nullptr && track->locked);
}

juce::MouseCursor Workspace::PianoRoll::cursorAt(juce::Point<float> point) const
{
    if (!workspace.editingAllowed() || focusedPattern() == nullptr)
        return juce::MouseCursor::NormalCursor;
    // Erase and paint keep their cursor over notes and space alike. Other tools depend on what the
    // point hits, and over empty space only the draw tool has a special cursor.
    const int tool = workspace.pianoTool;
    if (tool == eraseTool)
        return cachedEditingCursor(1);
    if (tool == paintTool)
        return cachedEditingCursor(4);
    const NoteHit hit = hitTestNote(point);
    switch (hit)
    {
        case NoteHit::locked:
            return juce::MouseCursor::NormalCursor;
        case NoteHit::body:
        case NoteHit::rightEdge:
            if (tool == velocityTool)
                return cachedEditingCursor(5);
            if (tool == lengthTool || hit == NoteHit::rightEdge)
                return juce::MouseCursor::LeftRightResizeCursor;
            return juce::MouseCursor::DraggingHandCursor;
        case NoteHit::none:
            break;
    }
    return tool == drawTool ? cachedEditingCursor(0) : juce::MouseCursor::NormalCursor;
}

// Adds each note whose rectangle touches the area, without duplicate keys. A zero-width or
// zero-height area adds nothing but still clears the selection when not additive.
void Workspace::PianoRoll::selectInRect(juce::Rectangle<float> area, bool additive)
{
    if (!additive)
        selectedKeys.clear();
    const MidiPattern* pattern = focusedPattern();
    if (pattern != nullptr && area.getWidth() > 0.0f && area.getHeight() > 0.0f)
    {
        // The set gives quick duplicate checks, while the vector keeps the selection's order.
        std::unordered_set<std::string> present(selectedKeys.begin(), selectedKeys.end());
        const int row = rowHeight();
        for (std::size_t i = 0; i < pattern->notes.size(); ++i)
        {
            const Note& note = pattern->notes[i];
            if (!noteRectangle(note, pixelsPerTick, row).intersects(area))
                continue;
            std::string key = noteSelectionKey(note, i);
            if (present.insert(key).second)
                selectedKeys.push_back(std::move(key));
        }
    }
    repaint();
}

Note Workspace::PianoRoll::newGestureNote(std::int64_t tick, int pitch, std::int64_t patternLength) const
{
    Note note;
    note.start = tick;
    // The length is the default length or the room left before the pattern end, whichever is
    // smaller. Tick 900 in a 960-tick pattern with default 240 gives 60. Callers first check that
    // the tick is before the end.
    note.length = std::min(patternLength - tick, workspace.noteLengthTicks);
    note.pitch = pitch;
    note.velocity = workspace.newNoteVelocity;
    note.locked = false;
    note.id = freshNoteId();
    note.probability = 1.0f;
    note.ratchets = 1;
    note.swingOffset = 0;
    note.variationSeed = 0;
    return note;
}

bool Workspace::PianoRoll::addNoteAt(juce::Point<float> point)
{
    const MidiPattern* pattern = focusedPattern();
    if (pattern == nullptr)
        return false;
    // Cell snapping puts the note in the grid cell under the press. A press at or past the pattern
    // end adds nothing.
    const std::int64_t tick = cellGridTick(point.x, pixelsPerTick, workspace.snapTicks);
    if (tick >= pattern->length)
        return false;
    const std::int64_t length = pattern->length;
    if (!beginGesture())
        return false;
    Note note = newGestureNote(tick, pitchAtY(point.y, rowHeight()), length);
    // The new note alone becomes the selection.
    selectedKeys = { "event:" + note.id };
    // The new note goes into gestureOriginal too, so mouseDrag reads its start and default length
    // there. finishGesture then commits it through the drawingNewNote flag rather than through a
    // difference.
    gestureOriginal.push_back(std::move(note));
    gesturePreview = gestureOriginal;
    drawingNewNote = true;
    return true;
}

void Workspace::PianoRoll::paintNoteAt(juce::Point<float> point)
{
    if (!gestureIsCurrent())
    {
        cancelGesture();
        return;
    }
    const std::int64_t length = focusedPattern()->length;
    const std::int64_t tick = cellGridTick(point.x, pixelsPerTick, workspace.snapTicks);
    const int pitch = pitchAtY(point.y, rowHeight());
    if (tick >= length)
        return;
    // Each call adds at most one note. A preview note already at the same tick and pitch blocks
    // it, so dragging within one cell paints once.
    const bool taken =
        std::any_of(gesturePreview.begin(), gesturePreview.end(),
                    [&](const Note& note) { return note.start == tick && note.pitch == pitch; });
    if (taken)
        return;
    Note note = newGestureNote(tick, pitch, length);
    selectedKeys.push_back("event:" + note.id);
    gesturePreview.push_back(std::move(note));
    repaint();
}

void Workspace::PianoRoll::mouseMove(const juce::MouseEvent& event)
{
    // The cursor is left alone during a gesture or box selection, so a drag keeps the cursor it
    // began with.
    if (!gestureActive && !boxSelecting)
        setMouseCursor(cursorAt(event.position));
}

void Workspace::PianoRoll::mouseExit(const juce::MouseEvent&)
{
    if (!gestureActive && !boxSelecting)
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void Workspace::PianoRoll::mouseDown(const juce::MouseEvent& event)
{
    // A press makes the roll the Edit menu's target, even when editing is barred below.
    workspace.editTargetIsTimeline = false;
    if (isShowing())
        grabKeyboardFocus();
    pruneSelection();
    cancelGesture();
    // The cached drag indices are cleared so the next drag rebuilds them from the current
    // selection.
    gestureSelection.clear();
    const MidiPattern* pattern = focusedPattern();
    if (!workspace.editingAllowed() || pattern == nullptr)
        return;

    const juce::Point<float> at = event.position;
    dragStart = at;
    // In an editable roll, every press moves the paste point, whatever the tool or button.
    pastePosition = std::min(nearestGridTick(at.x, pixelsPerTick, workspace.snapTicks), pattern->length);
    const bool rightButton = event.mods.isPopupMenu();
    const int tool = workspace.pianoTool;
    // With the left button, paint and erase start with an empty selection and act even over notes.
    if (!rightButton && tool == paintTool)
    {
        selectedKeys.clear();
        if (beginGesture())
        {
            painting = true;
            paintNoteAt(at);
        }
        return;
    }
    if (!rightButton && tool == eraseTool)
    {
        selectedKeys.clear();
        if (beginGesture())
        {
            erasing = true;
            lastErasePoint = at;
            eraseAlong(at, at);
        }
        return;
    }

    const int index = noteIndexAt(at);
    if (rightButton)
    {
        // A right-click on a note outside the selection selects only that note. One inside the
        // selection keeps the group, so the menu acts on all of it.
        if (index >= 0)
        {
            const auto i = static_cast<std::size_t>(index);
            if (!isNoteSelected(pattern->notes[i], i))
                selectedKeys = { noteSelectionKey(pattern->notes[i], i) };
        }
        repaint();
        workspace.showPianoToolsMenu(nullptr); // at the click
        return;
    }

    if (index >= 0)
    {
        const auto i = static_cast<std::size_t>(index);
        const Note& note = pattern->notes[i];
        const std::string key = noteSelectionKey(note, i);
        const bool wasSelected =
            std::find(selectedKeys.begin(), selectedKeys.end(), key) != selectedKeys.end();
        // Shift toggles the clicked note. A plain click on an unselected note replaces the
        // selection, and a plain click on a selected note keeps the group so it can be dragged
        // together.
        if (event.mods.isShiftDown())
        {
            if (wasSelected)
                std::erase(selectedKeys, key);
            else
                selectedKeys.push_back(key);
        }
        else if (!wasSelected)
            selectedKeys = { key };
        // A move, resize or copy starts only if the note ended up selected; a Shift-click may just
        // have deselected it.
        if (std::find(selectedKeys.begin(), selectedKeys.end(), key) != selectedKeys.end())
        {
            const auto bounds = noteBounds(note);
            // Copying needs Ctrl/Command with the select or draw tool. Resizing applies with the
            // length tool or near the right edge, but never while copying.
            copying = event.mods.isCommandDown() && (tool == selectTool || tool == drawTool);
            resizing =
                !copying && (tool == lengthTool || isNearRightEdge(at.x, bounds.getX(), bounds.getRight()));
            beginGesture();
        }
        repaint();
        return;
    }

    if (tool == selectTool)
    {
        // Shift keeps the existing selection as the box's base, so the box adds to it.
        if (event.mods.isShiftDown())
            boxBaseKeys = selectedKeys;
        else
            boxBaseKeys.clear();
        selectedKeys = boxBaseKeys;
        selectionBox = { at.x, at.y, 0.0f, 0.0f };
        boxSelecting = true;
    }
    else if (tool == drawTool)
        addNoteAt(at);
    repaint();
}

void Workspace::PianoRoll::mouseDrag(const juce::MouseEvent& event)
{
    const juce::Point<float> at = event.position;
    if (boxSelecting)
    {
        // Each drag rebuilds the selection from the base, so notes that leave the box drop out
        // again.
        selectionBox = juce::Rectangle<float>(dragStart, at);
        selectedKeys = boxBaseKeys;
        selectInRect(selectionBox, true);
        return;
    }
    if (!gestureActive)
        return;
    // If the pattern, document or view changed mid-drag, the preview is dropped instead of drawn.
    if (!gestureIsCurrent())
    {
        cancelGesture();
        return;
    }
    if (painting)
    {
        paintNoteAt(at);
        return;
    }
    if (erasing)
    {
        eraseAlong(lastErasePoint, at);
        return;
    }
    const std::int64_t patternLength = focusedPattern()->length;
    const std::int64_t grid = std::max<std::int64_t>(workspace.snapTicks, 1);
    if (drawingNewNote)
    {
        if (gestureOriginal.empty())
        {
            cancelGesture();
            return;
        }
        const Note& added = gestureOriginal.back();
        // The end snaps to the nearest grid line, capped at the pattern end. For example, start
        // 480, grid 120 and the pointer at tick 830 give end 840 and length 360.
        const std::int64_t end = std::min(nearestGridTick(at.x, pixelsPerTick, grid), patternLength);
        const std::int64_t length = end - added.start;
        gesturePreview.back().length =
            at.getDistanceFrom(dragStart) >= dragThreshold && length >= grid ? length : added.length;
        repaint();
        return;
    }

    // The horizontal drag is rounded to whole grid steps. 130 px at 0.5 px/tick is 260 ticks; with
    // grid 120 that is 2 steps, or 240.
    const double dt = static_cast<double>(grid) *
                      std::round(static_cast<double>(at.x - dragStart.x) /
                                 static_cast<double>(pixelsPerTick) / static_cast<double>(grid));
    // dr grows as the pointer goes down, and pitch rises upward, so the pitch delta is −dr.
    const auto dr = roundAway(static_cast<double>(at.y - dragStart.y) / static_cast<double>(rowHeight()));
    std::int64_t tickDelta = 0;
    int pitchDelta = 0;
    std::int64_t lengthDelta = 0;
    int velocityDelta = 0;
    if (workspace.pianoTool == velocityTool)
        velocityDelta = static_cast<int>(std::clamp(std::trunc(dragStart.y - at.y), -1000.0f, 1000.0f));
    else if (resizing)
        lengthDelta = static_cast<std::int64_t>(dt);
    else
    {
        tickDelta = static_cast<std::int64_t>(dt);
        pitchDelta = static_cast<int>(std::clamp<std::int64_t>(-dr, -1000, 1000));
    }

    // Only the selected notes move, so only they are worked out again: the group's clamps depend
    // on them and the pattern's length alone, and every other note stays as it began.
    if (gestureSelection.empty())
    {
        // These are the indices into gestureOriginal of the unlocked selected notes. They are
        // built on the first drag event and reused until the gesture ends.
        const std::unordered_set<std::string> keys(selectedKeys.begin(), selectedKeys.end());
        for (std::size_t i = 0; i < gestureOriginal.size(); ++i)
            if (!gestureOriginal[i].locked && keys.contains(noteSelectionKey(gestureOriginal[i], i)))
                gestureSelection.push_back(i);
    }
    std::vector<Note> group;
    group.reserve(gestureSelection.size());
    for (const std::size_t i : gestureSelection)
        group.push_back(gestureOriginal[i]);
    // Every note in the group is already selected, hence the always-true test. Each event starts
    // from the originals, so deltas count from the press and never pile up.
    group = transformSelectedNotes(
        std::move(group), [](const Note&, std::size_t) { return true; }, patternLength, tickDelta, pitchDelta,
        lengthDelta, velocityDelta);
    // Results go back to the same preview indices; other preview notes keep their original values.
    for (std::size_t k = 0; k < gestureSelection.size(); ++k)
        gesturePreview[gestureSelection[k]] = std::move(group[k]);
    repaint();
}

void Workspace::PianoRoll::mouseUp(const juce::MouseEvent& event)
{
    if (boxSelecting)
    {
        // Ending a box keeps the selection it made; there is nothing to commit.
        boxSelecting = false;
        repaint();
        return;
    }
    if (!gestureActive)
        return;
    finishGesture(event.position);
}

void Workspace::PianoRoll::finishGesture(juce::Point<float> at)
{
    // An erase that removed nothing is dropped, just like a gesture whose pattern, document or
    // view changed.
    if (!gestureIsCurrent() || (erasing && gesturePreview.size() == gestureOriginal.size()))
    {
        cancelGesture();
        gestureSelection.clear();
        return;
    }
    // A press that stays within 3 px commits nothing unless it painted, erased or drew; it was a
    // click that only selected.
    const bool moved = at.getDistanceFrom(dragStart) >= dragThreshold;
    if (painting || erasing || drawingNewNote || moved)
    {
        std::vector<Note> result;
        std::vector<std::string> copyKeys;
        if (copying)
        {
            // A copy keeps every original and appends a fresh copy of each selected unlocked note
            // the drag changed. Copies get new ids and no region id.
            const std::unordered_set<std::string> keys(selectedKeys.begin(), selectedKeys.end());
            result = gestureOriginal;
            for (std::size_t i = 0; i < gestureOriginal.size(); ++i)
            {
                const Note& original = gestureOriginal[i];
                if (original.locked || gesturePreview[i] == original ||
                    !keys.contains(noteSelectionKey(original, i)))
                    continue;
                Note copy = gesturePreview[i];
                copy.id = freshNoteId();
                copy.regionId.clear();
                copyKeys.push_back("event:" + copy.id);
                result.push_back(std::move(copy));
            }
        }
        else
            result = gesturePreview;
        const std::vector<std::string> savedSelection = selectedKeys;
        const bool drew = drawingNewNote;
        const bool unchanged = result == gestureOriginal && !drew;
        // Gesture state is reset before the commit, so anything triggered during
        // replacePatternNotes sees no active gesture.
        boxSelecting = painting = resizing = copying = erasing = drawingNewNote = false;
        gestureActive = false;
        gestureOriginal.clear();
        gesturePreview.clear();
        gestureSelection.clear();
        // A gesture the clamps reduced to nothing leaves no undo step behind.
        if (!unchanged)
            workspace.replacePatternNotes(std::move(result));
        // Drawing restores the selection saved before the commit, which is the new note's key; a
        // copy selects only the new copies.
        if (drew)
            selectedKeys = savedSelection;
        else if (!copyKeys.empty())
            selectedKeys = std::move(copyKeys);
    }
    // Leftover gesture state is cleared on both paths, then the selection is pruned against the
    // notes now in the pattern.
    cancelGesture();
    gestureSelection.clear();
    pruneSelection();
}

void Workspace::PianoRoll::mouseDoubleClick(const juce::MouseEvent& event)
{
    // A double-click adds a note only on empty space, with the left button, while editing is
    // allowed.
    if (!workspace.editingAllowed() || event.mods.isPopupMenu() || noteIndexAt(event.position) >= 0)
        return;
    addDoubleClickedNote(static_cast<int>(std::floor(event.position.x)),
                         static_cast<int>(std::floor(event.position.y)));
}

} // namespace quillvane::desktop
