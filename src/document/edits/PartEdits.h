#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

struct Song;

// Adding and removing parts: the MIDI instrument tracks that carry a musical role. Both edits
// work on a copy and move it into the caller's song only when every check has passed, so a
// refusal (std::runtime_error with the user's text) leaves the song as it was.

// Appends a part of the role (0 ... 7) named `name` trimmed, or after its role. It gets the
// first free "part-N" id, the drum channel for the drum roles or else the lowest MIDI channel
// no instrument track uses, and the role's program and gain. In a song without patterns it
// gets one phrase per four bars of every section; in a song with patterns a four-bar pattern
// (shorter in a shorter song) placed at the start.
void addPart(Song& song, std::int32_t role, const std::string& name);

// Removes the track at the index, with the sends and automation that name it. Refuses while
// the track owns split drum parts, belongs to a frozen pair, is the last one, is locked or holds
// locked material, or holds material a locked section depends on.
void removePart(Song& song, std::int32_t partIndex);

// The composition gate of part and note edits: the first error of the composition check
// refuses the song with "The edit was not applied: " and its text; warnings never refuse.
void requirePartEditValid(const Song& song);

} // namespace quillvane
