#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoGeometry.h"

#include "document/model/MidiEvents.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillvane
{
struct MidiPattern;
} // namespace quillvane

namespace quillvane::desktop
{

// The note editor: which pattern it edits, the note selection, the painting and the mouse
// gestures of the six piano tools.
//
// The selection is kept as text keys (noteSelectionKey) together with what it belongs to: one
// pattern of one track in one open document, and for legacy keys one revision of that pattern.
// Every command prunes it first, so a key never names a note of another pattern or document.
class Workspace::PianoRoll : public juce::Component
{
public:
    explicit PianoRoll(Workspace& owner);

    // What the selected track records right now, for drawing instead of the pattern: the pass
    // with the highest number, its tick range, the notes captured so far and the keys held.
    struct LiveRecordingPreview
    {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::vector<Note> notes;
        std::vector<int> heldPitches;
    };
    [[nodiscard]] std::optional<LiveRecordingPreview> liveRecordingPreview() const;

    // The pattern of the selected track's MIDI clip named by the Workspace's selected clip id,
    // else of the track's first MIDI clip; null for an audio track, a track without MIDI clips
    // or no selected track.
    [[nodiscard]] const MidiPattern* focusedPattern() const;

    // Runs `fn` on a copy of the focused pattern's notes and commits the result as one edit,
    // refused when the pattern changed since this call. Nothing without a focused pattern.
    void change(const std::function<void(std::vector<Note>&, const MidiPattern&)>& fn);
    // Copies the selected notes (with `cut`, only the unlocked ones, which are then deleted) into
    // the clipboard, starts relative to the earliest; the next paste goes right after them.
    void copySelection(bool cut);
    // Removes the selected notes that are not locked, as one edit.
    void deleteSelection();
    // Copies the selected notes right after the group, as one edit; the copies become the
    // selection and the next paste goes after them.
    void duplicateSelection();
    // Pastes the clipboard at `tick`, kept inside the pattern; the pasted notes become the
    // selection and the next paste goes after them. False when nothing was pasted.
    bool pasteSelection(std::int64_t tick);
    void selectAll();
    // Selects every note whose rectangle meets `area` (added to the selection when `additive`),
    // in pattern order without repeats.
    void selectInRect(juce::Rectangle<float> area, bool additive);
    // Moves, transposes, resizes and re-velocities the selected unlocked notes by the deltas, as
    // one edit; the group stays inside the pattern and the key range as a whole.
    void transformSelection(std::int64_t tickDelta, int pitchDelta, std::int64_t lengthDelta,
                            int velocityDelta);
    // The notes with the deltas applied to those selected (by their keys at their index in
    // `notes`) and not locked; see transformSelectedNotes.
    [[nodiscard]] std::vector<Note> transformNotes(std::vector<Note> notes, std::int64_t patternLength,
                                                   std::int64_t tickDelta, int pitchDelta,
                                                   std::int64_t lengthDelta, int velocityDelta) const;
    // Ctrl+A/C/X/V/B/D, the tool keys, Up and Down (Shift: an octave), Delete and Backspace; Escape
    // drops the gesture and the selection and then reaches the Workspace, like every other key.
    bool keyPressed(const juce::KeyPress& key) override;

    // The selection key of a note at `index` of the focused pattern.
    [[nodiscard]] std::string noteSelectionKey(const Note& note, std::size_t index) const;
    // Drops stale keys: all of them when the pattern, the track or the document is another one,
    // legacy keys once the pattern's revision moved, and keys whose note is gone.
    void pruneSelection();
    [[nodiscard]] bool isNoteSelected(const Note& note, std::size_t index) const;
    // The selected keys hashed, rebuilt only when the selection changed since the last call: the
    // views and the summary ask on every paint and tick.
    [[nodiscard]] const std::unordered_set<std::string>& selectedKeySet() const;
    // Whether the stored selection context is the focused pattern (id and revision), the selected
    // track and the open document.
    [[nodiscard]] bool hasCurrentSelection() const;
    // Ends a note gesture in progress: no drag state, no working notes.
    void cancelGesture();

    // Starts a gesture on the focused pattern: remembers its context and copies its notes into
    // both working lists. False without a focused pattern.
    bool beginGesture();
    // The Erase tool's press at `point`: empties the selection, starts the gesture and erases
    // what lies under the point.
    void beginErase(juce::Point<float> point);
    // One erase step from where the previous one ended to `point`; a stale gesture is dropped
    // instead.
    void eraseStep(juce::Point<float> point);
    // Steps of the Erase tool from `from` to `to`: the unlocked notes the segment crosses leave the
    // preview. A stale gesture is dropped instead.
    void eraseAlong(juce::Point<float> from, juce::Point<float> to);
    // The Draw tool's press on empty space: a new note in the preview at the grid cell under the
    // point, selected. False (and nothing done) at or past the pattern's end.
    bool addNoteAt(juce::Point<float> point);
    // One step of the Paint tool: a new note at the cell under the point unless one starts there
    // on that pitch already or the cell is past the pattern's end.
    void paintNoteAt(juce::Point<float> point);
    // The note a double-click at (x, y) adds, as one edit; it becomes the whole selection. Nothing
    // while editing is not allowed or on a note.
    void addDoubleClickedNote(int x, int y);

    // The index of the note drawn on top at the point, or -1; what the point lies on.
    [[nodiscard]] int noteIndexAt(juce::Point<float> point) const;
    [[nodiscard]] NoteHit hitTestNote(juce::Point<float> point) const;
    // The mouse cursor the current tool shows over the point.
    [[nodiscard]] juce::MouseCursor cursorAt(juce::Point<float> point) const;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    // The key rows (the song's scale tinted while "Highlight Current Key" is on), the beat grid
    // and the notes, the selected ones outlined.
    void paint(juce::Graphics& g) override;

    // Where a note sits in the roll: its start and length across, its pitch down from 127.
    [[nodiscard]] juce::Rectangle<float> noteBounds(const Note& note) const;
    [[nodiscard]] int rowHeight() const noexcept;

    float pixelsPerTick = 0.05f;
    // The key row height the roll was last sized for; 0 before the first sizing.
    int laidOutRowHeight = 0;

    // ---- The selection and what it belongs to
    std::vector<std::string> selectedKeys;
    std::string selectionPatternId;
    std::string selectionTrackId;
    std::uint64_t selectionDocumentIdentity = 0;
    std::uint64_t selectionRevision = 0;

    // What the selection summary last showed it for; the tick skips the work while all of it holds.
    struct SummaryInputs
    {
        std::string patternId;
        std::string trackId;
        std::uint64_t revision = 0;
        std::uint64_t documentIdentity = 0;
        std::vector<std::string> keys;
        bool editingAllowed = false;
        bool valid = false;
        bool operator==(const SummaryInputs&) const = default;
    };
    SummaryInputs lastSummaryInputs;

    // ---- The clipboard (starts relative to its earliest note) and where Ctrl+V pastes next
    std::vector<Note> clipboardNotes;
    std::int64_t clipboardLength = 0;
    std::int64_t pastePosition = 0;

    // ---- The gesture in progress, and the box selection
    std::vector<std::string> boxBaseKeys; // what a Shift box adds to
    juce::Rectangle<float> selectionBox;
    juce::Point<float> dragStart;
    std::vector<Note> gestureOriginal;
    std::vector<Note> gesturePreview;          // the working list
    std::vector<std::size_t> gestureSelection; // a move's selected unlocked notes, found once
    std::string gesturePatternId;
    std::string gestureTrackId;
    std::uint64_t gestureRevision = 0;
    std::uint64_t gestureDocumentIdentity = 0;
    // The view the gesture was made in: a drag in a rescaled or re-tooled view writes nothing.
    float gesturePixelsPerTick = 0.0f;
    int gestureRowHeight = 0;
    int gestureTool = 0;
    std::uint64_t gestureViewGeneration = 0;
    bool boxSelecting = false;
    bool gestureActive = false;
    bool painting = false;
    bool resizing = false;
    bool copying = false;
    bool erasing = false;
    bool drawingNewNote = false;
    juce::Point<float> lastErasePoint;

    // Whether the gesture's pattern (id and revision), track, document and view are still the ones
    // it began in.
    [[nodiscard]] bool gestureIsCurrent() const;

private:
    mutable std::vector<std::string> hashedKeys;
    mutable std::unordered_set<std::string> hashedKeySet;

    // The notes a new gesture note starts as: at `tick` on `pitch`, the Workspace's note length
    // (not past the pattern's end) and velocity, a fresh id.
    [[nodiscard]] Note newGestureNote(std::int64_t tick, int pitch, std::int64_t patternLength) const;
    void finishGesture(juce::Point<float> at);

    Workspace& workspace;
};

} // namespace quillvane::desktop
