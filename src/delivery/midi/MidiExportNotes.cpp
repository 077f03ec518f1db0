/*
 * Turns a track's stored notes into the notes a MIDI export plays and checks that they can be
 * written. expandTrackNotesForMidi applies audibility, the seeded probability test, the
 * arrangement end and ratchet splitting. collectTrackExportNotes clips that result to the
 * selection and sorts it. requireNoNestedSamePitchNotes walks those sorted notes for each selected
 * MIDI track and refuses same-pitch nesting.
 */
#include "delivery/midi/MidiExportNotes.h"

#include "document/patterns/NoteSeed.h"
#include "document/patterns/StepRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::size_t maximumExpandedNotes = 1'000'000;
constexpr std::int32_t maximumRepeats = 32;
// noteSeed times this is the seed as a fraction of 2^32, and a note sounds when that fraction is
// below its probability. For example, seed 2^31 gives 0.5, which passes probability 0.6 but not
// 0.5.
constexpr double seedScale = 1.0 / 4'294'967'296.0; // 2^-32

void requireValidNote(const Note& note)
{
    // The negated isfinite test also refuses NaN, which would otherwise pass both range
    // comparisons.
    if (!std::isfinite(note.probability) || note.probability < 0.0f || note.probability > 1.0f ||
        note.ratchets < 1 || note.ratchets > maximumRepeats || note.length <= 0)
        throw std::invalid_argument("Invalid note probability or repeat count.");
    if (note.pitch < 0 || note.pitch > 127)
        throw std::invalid_argument("Invalid note pitch.");
}

} // namespace

std::vector<Note> expandTrackNotesForMidi(const Song& song, const Track& track)
{
    const auto audible = audibleStepRows(song, track);
    const auto end = arrangementEndTick(song);
    std::vector<Note> expanded;
    for (const auto& note : track.notes)
    {
        // Pitch is validated before it indexes audible, and every note is checked even when it
        // will not sound.
        requireValidNote(note);
        const bool sounds = audible[static_cast<std::size_t>(note.pitch)] && note.probability > 0.0f &&
                            noteSeed(song, track, note) * seedScale < static_cast<double>(note.probability);
        if (!sounds)
            continue;
        if (note.start < 0)
            throw std::invalid_argument("Note starts before the song.");
        if (note.start >= end)
            continue;
        // span clips the note at the arrangement end, and count never exceeds span, so each repeat
        // lasts at least one tick. Example: start 0, length 10, ratchets 3 and an end beyond 10
        // give offsets 0, 3, 6 and lengths 3, 3, 4, which cover the span exactly.
        const auto span = std::min(end - note.start, note.length);
        const auto count = std::min<std::int64_t>(span, note.ratchets);
        // Checked before appending, so the vector never grows past the limit.
        if (expanded.size() + static_cast<std::size_t>(count) > maximumExpandedNotes)
            throw std::runtime_error(
                "Expanded repeats exceed one million MIDI notes. Export a smaller range.");
        for (std::int64_t i = 0; i < count; ++i)
        {
            const auto offset = i * span / count;
            Note copy = note;
            copy.start = note.start + offset;
            copy.length = (i + 1) * span / count - offset;
            copy.probability = 1.0f;
            copy.ratchets = 1;
            expanded.push_back(std::move(copy));
        }
    }
    return expanded;
}

std::vector<Note> collectTrackExportNotes(const Song& song, const Track& track,
                                          const MidiExportSelection& selection)
{
    auto notes = expandTrackNotesForMidi(song, track);
    const auto from = selection.fromTick;
    const auto to = selection.toTick;
    // Keeps the notes that overlap [from, to) and clips them: with from 100 and to 200, a note at
    // 90 of length 50 becomes start 100, length 40.
    std::erase_if(notes,
                  [&](const Note& note) { return note.start >= to || note.start + note.length <= from; });
    for (auto& note : notes)
    {
        const auto start = std::max(note.start, from);
        note.length = std::min(to, note.start + note.length) - start;
        note.start = start;
    }
    // The sort is stable, so notes equal in start, pitch and length keep their stored order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b)
                     {
                         if (a.start != b.start)
                             return a.start < b.start;
                         if (a.pitch != b.pitch)
                             return a.pitch < b.pitch;
                         return a.length < b.length;
                     });
    return notes;
}

void requireNoNestedSamePitchNotes(const Song& song, const MidiExportSelection& selection)
{
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
    {
        const auto& track = song.tracks[index];
        if (!selection.covers(index) || !isMidiTrack(track))
            continue;
        std::array<std::int64_t, 128> lastEnd;
        // -1 marks a pitch that has had no note yet.
        lastEnd.fill(-1);
        for (const auto& note : collectTrackExportNotes(song, track, selection))
        {
            const auto end = note.start + note.length;
            auto& last = lastEnd[static_cast<std::size_t>(note.pitch)];
            // Notes arrive sorted by start, so a note ending before the previous same-pitch end
            // lies inside it: 0–100 followed by 10–30 is refused. Equal ends pass. Notes sharing a
            // start sort shorter first, so they pass too.
            if (end < last)
                throw std::runtime_error(
                    "Nested notes of the same pitch in " + track.name +
                    " cannot preserve their durations in MIDI's first-in, first-out note-off "
                    "order. Move or shorten the nested notes before MIDI export.");
            last = end;
        }
    }
}

} // namespace quillvane
