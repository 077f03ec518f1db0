#pragma once

#include "document/model/MidiEvents.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quillvane
{
struct MidiPattern;
} // namespace quillvane

namespace quillvane::desktop
{

// The rules the piano roll's note gestures and its selection follow, as functions of the note
// list and what the gesture captured, so that they hold the same whoever calls them and can be
// checked without a window. Pitch p lies in key row 127 - p; x runs in ticks times the roll's
// horizontal scale.

// The text that names a selected note: "event:" and its id, or for a note without an id
// "legacy:", the pattern revision the selection refers to, ":" and the note's index. A note with
// an id keeps its key through every edit; a legacy key is good for one revision only.
[[nodiscard]] std::string noteSelectionKey(const Note& note, std::size_t index,
                                           std::uint64_t selectionRevision);

// Where a note is drawn and hit: at least 5 pixels wide so the shortest note can be caught, one
// pixel short of its row and of its end so neighbours stay apart.
[[nodiscard]] juce::Rectangle<float> noteRectangle(const Note& note, float pixelsPerTick, int rowHeight);

// The key row height the roll uses: the setting, raised so that a short viewport (under 240
// pixels) still shows legible rows; while something records the setting alone, so the rows do
// not jump under a take. Never below 1.
[[nodiscard]] int pianoRollRowHeight(int setting, int viewportHeight, bool recording) noexcept;

// A selection, and what it belongs to: one pattern (at one revision, for legacy keys) of one
// track in one open document.
struct NoteSelection
{
    std::vector<std::string> keys;
    std::string patternId;
    std::string trackId;
    std::uint64_t sessionIdentity = 0;
    std::uint64_t revision = 0;
};

// Drops what no longer names a note of `pattern`: everything when the pattern, the track or the
// document is another one (the new context is stored; the result is then true, so the caller can
// drop its gesture), legacy keys once the pattern's revision moved, and keys whose note is gone.
// The keys kept stay in their order. Without a pattern nothing stays selected.
bool pruneNoteSelection(NoteSelection& selection, const MidiPattern* pattern, const std::string& trackId,
                        std::uint64_t sessionIdentity);

// What a double-click in the roll captured.
struct NewNoteClick
{
    int x = 0; // pixels in the roll
    int y = 0;
    float pixelsPerTick = 0.05f;
    int rowHeight = 8;
    std::int64_t snapTicks = 240;
    std::int64_t noteLengthTicks = 240;
    std::int32_t velocity = 100;
    std::string id;
};

// Appends the note a double-click adds: at the grid step nearest the click, as long as the
// chosen note length but not past the pattern's end, on the row under the click. Nothing is
// added at or after the pattern's end. Returns whether a note was added.
bool addNoteAtClick(std::vector<Note>& notes, const MidiPattern& pattern, const NewNoteClick& click);

// Appends an exact copy of each clipboard note, in order, moved later by `offset` ticks and
// carrying the new id at the same position (`newIds` has one per clipboard note). Everything
// else, the locked flag included, is copied as it is.
void pasteClipboardNotes(std::vector<Note>& notes, std::span<const Note> clipboard, std::int64_t offset,
                         const std::vector<std::string>& newIds);

// One step of the Erase tool: removes every unlocked note whose rectangle holds `current` or
// meets the segment from `previous` to `current`, so a fast drag misses nothing between two
// events. Locked notes stay. Returns whether the list changed.
bool eraseAlongSegment(std::vector<Note>& notes, juce::Point<float> previous, juce::Point<float> current,
                       float pixelsPerTick, int rowHeight);

// Applies the deltas to the notes `isSelected` names (by note and index) that are not locked,
// clamped so that the group as a whole stays valid: starts not before 0 and ends not past
// `patternLength`, pitches inside 0-127, every length at least 1 tick and no end past the
// pattern. Velocities change one note at a time, kept inside 1-127. Other notes keep their places,
// so order and indices hold. Nothing selected: the list comes back as it was.
[[nodiscard]] std::vector<Note>
transformSelectedNotes(std::vector<Note> notes,
                       const std::function<bool(const Note&, std::size_t)>& isSelected,
                       std::int64_t patternLength, std::int64_t tickDelta, int pitchDelta,
                       std::int64_t lengthDelta, int velocityDelta);

// The piano tool a key picks: the digit or the letter of its row, upper case counting as lower;
// 0 for any other key.
[[nodiscard]] int pianoToolForKey(juce::juce_wchar key) noexcept;

} // namespace quillvane::desktop
