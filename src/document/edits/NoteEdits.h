#pragma once

#include "document/model/MidiEvents.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;

// Edits of the notes a MIDI part holds itself (its performance), note by note: replacing
// selected notes by edited copies, and quantizing note starts. Refusals are std::runtime_error
// with the user's text; an edit that changes the song works on a copy and moves it in only when
// every check has passed. Spans are half-open: a note covers [start, start + length).

// Asked now and then by a long check; true stops it with "Note edit cancelled; the original
// notes are unchanged.". An empty callable never cancels.
using NoteEditCancellation = std::function<bool()>;

// The MIDI track at the index.
[[nodiscard]] const Track& midiPartForNoteEdit(const Song& song, std::int32_t trackIndex);

// The note has a MIDI pitch and a velocity of 1 ... 127 and lies wholly inside the arrangement.
void requireNoteInsideArrangement(const Song& song, const Note& note);

// Whether the note's span meets the span of a locked section.
[[nodiscard]] bool noteTouchesLockedSection(const Song& song, const Note& note);

// Checks that replacing the notes at the selected indices of the track by `replacement`
// (element k replaces note selection[k]) is allowed: every note exists once in the selection,
// neither it nor its destination is locked, the result lies inside the arrangement, and no note
// that moved (or changed its pitch, id or clip) creates or enlarges an overlap with another note
// of the same pitch that it would play against. Overlaps a pair of notes already had may stay or
// shrink. Reads the song only; O(n log n) in the track's notes plus the overlaps the edit keeps.
void validateNoteReplacement(const Song& song, std::int32_t trackIndex,
                             const std::vector<std::int32_t>& selection, const std::vector<Note>& replacement,
                             const NoteEditCancellation& cancelled);

// Snaps the starts of the track's notes in [rangeStart, rangeEnd) to the nearest multiple of
// `grid` (half-way goes later), keeping lengths and keeping every note inside the arrangement.
// Locked notes and notes in locked sections stay where they are. Leaves the song untouched when
// nothing moves.
void quantizeNoteStarts(Song& song, std::int32_t trackIndex, std::int64_t rangeStart, std::int64_t rangeEnd,
                        std::int64_t grid);

// Stable: by start tick, then pitch.
void sortNotesByStartAndPitch(std::vector<Note>& notes);

// The composition gate of note edits: refuses the first composition error with "The edit was
// not applied: " and its text.
void requireNoteEditValid(const Song& song);

} // namespace quillvane
