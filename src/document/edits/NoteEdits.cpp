/*
 * Holds the checks shared by note edits and quantizes the note starts of a MIDI part.
 * quantizeNoteStarts gathers the in-range notes that are free to move, snaps them and passes only
 * the changed ones to validateNoteReplacement. It then writes them into a copy of the song,
 * re-sorts the notes and runs the composition gate before moving the copy in.
 */
#include "document/edits/NoteEdits.h"

#include "document/edits/LockedSectionSpans.h"
#include "document/edits/PartEdits.h"
#include "document/model/Song.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

void requireInsideArrangement(const Note& note, std::int64_t end)
{
    // The unsigned cast turns a negative pitch into a large value, so one comparison rejects both
    // ends of the range.
    if (static_cast<std::uint32_t>(note.pitch) > 127u || note.velocity < 1 || note.velocity > 127)
        refuse("Note pitch must be 0\u2013127 and velocity 1\u2013127.");
    // end - note.start < note.length tests the note's end without forming start + length; start <
    // end is checked first, so the difference is positive.
    if (note.start < 0 || note.start >= end || note.length <= 0 || end - note.start < note.length)
        refuse("This note would extend outside the arrangement. Move or shorten it first.");
}

// The nearest grid line (half-way goes later), then held inside the arrangement, which the note
// lies in.
std::int64_t snappedStart(const Note& note, std::int64_t grid, std::int64_t end)
{
    std::int64_t snapped = 0;
    // Adding half the grid and then dropping the remainder rounds to the nearest multiple. With
    // grid 240, start 130 gives 250 - 10 = 240 and start 119 gives 239 - 239 = 0. An overflowing
    // sum saturates.
    if (__builtin_add_overflow(note.start, grid / 2, &snapped))
        snapped = std::numeric_limits<std::int64_t>::max();
    snapped -= snapped % grid;
    // A snap that would push the end past the arrangement is pulled back to end there: with end
    // 1920 and length 480, a snapped 1920 becomes 1440.
    if (snapped > end - note.length)
        snapped = end - note.length;
    else if (snapped < 0)
        snapped = 0;
    return snapped;
}

} // namespace

const Track& midiPartForNoteEdit(const Song& song, std::int32_t trackIndex)
{
    const auto& track = song.part(trackIndex);
    if (track.trackKind == 1)
        refuse("Select a MIDI part to edit notes.");
    return track;
}

void requireNoteInsideArrangement(const Song& song, const Note& note)
{
    requireInsideArrangement(note, arrangementEndTick(song));
}

bool noteTouchesLockedSection(const Song& song, const Note& note)
{
    return LockedSectionSpans(song).touches(note.start, note.length);
}

void quantizeNoteStarts(Song& song, std::int32_t trackIndex, std::int64_t rangeStart, std::int64_t rangeEnd,
                        std::int64_t grid)
{
    const auto& track = midiPartForNoteEdit(song, trackIndex);
    const auto end = arrangementEndTick(song);
    if (rangeStart < 0 || rangeStart >= rangeEnd || end < rangeEnd)
        refuse("Choose a nonempty range inside the arrangement.");
    if (grid <= 0 || end < grid)
        refuse("Quantization grid must be positive and fit the arrangement.");
    if (track.locked)
        refuse("Unlock this part before quantizing. Individual note and section locks are preserved.");

    const LockedSectionSpans locked(song);
    std::vector<std::int32_t> selection;
    std::vector<Note> replacement;
    for (std::size_t index = 0; index < track.notes.size(); ++index)
    {
        const auto& note = track.notes[index];
        // Locked notes and notes touching a locked section are skipped, not refused.
        if (note.start < rangeStart || note.start >= rangeEnd || note.locked ||
            locked.touches(note.start, note.length))
            continue;
        // An unlocked in-range note that lies outside the arrangement refuses the whole quantize.
        requireInsideArrangement(note, end);
        auto snapped = note;
        snapped.start = snappedStart(note, grid, end);
        if (snapped == note)
            continue;
        // A snap landing in a locked section refuses the whole edit instead of skipping that note.
        if (locked.touches(snapped.start, snapped.length))
            refuse("Quantizing would move a note into a locked section. Use a smaller range or grid.");
        selection.push_back(static_cast<std::int32_t>(index));
        replacement.push_back(std::move(snapped));
    }
    if (selection.empty())
        return;
    validateNoteReplacement(song, trackIndex, selection, replacement, {});

    auto copy = song;
    auto& notes = copy.tracks[static_cast<std::size_t>(trackIndex)].notes;
    for (std::size_t k = 0; k < selection.size(); ++k)
        notes[static_cast<std::size_t>(selection[k])] = std::move(replacement[k]);
    // Snapped starts can change the order, so the notes are sorted again.
    sortNotesByStartAndPitch(notes.mutableVector());
    requireNoteEditValid(copy);
    song = std::move(copy);
}

void sortNotesByStartAndPitch(std::vector<Note>& notes)
{
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b)
                     { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
}

void requireNoteEditValid(const Song& song)
{
    requirePartEditValid(song);
}

} // namespace quillvane
