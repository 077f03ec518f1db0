#pragma once

#include "delivery/midi/MidiExportSelection.h"
#include "document/model/Song.h"

#include <vector>

namespace quillvane
{

// Which notes of a track a MIDI export plays. Deterministic: chance is decided by each note's
// stable seed, never by a random source, so the same Song always gives the same notes.

// The sounding notes of `track` in stored order: notes of audible step rows whose seed falls
// below their probability, cut at the arrangement end, each repeat (ratchet) split into its
// own note of probability 1. Every note is checked, sounding or not: "Invalid note
// probability or repeat count.", "Invalid note pitch.", and for a sounding note "Note starts
// before the song." (std::invalid_argument); more than 1,000,000 notes are refused with
// "Expanded repeats exceed one million MIDI notes. Export a smaller range."
// (std::runtime_error).
[[nodiscard]] std::vector<Note> expandTrackNotesForMidi(const Song& song, const Track& track);

// The expanded notes inside the (normalized) selection's range, clipped to it, sorted stably
// by start, pitch and length.
[[nodiscard]] std::vector<Note> collectTrackExportNotes(const Song& song, const Track& track,
                                                        const MidiExportSelection& selection);

// MIDI pairs note-offs with note-ons first in, first out, so a note nested inside a longer one
// of the same pitch would come out with the wrong length: such exports are refused
// (std::runtime_error naming the track). `selection` is normalized.
void requireNoNestedSamePitchNotes(const Song& song, const MidiExportSelection& selection);

} // namespace quillvane
