#pragma once

#include "document/model/ClipRef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// Edits that create or remove whole patterns and clips. Every pattern or clip edit works on a
// copy of the caller's song and replaces it only through applyPatternEdit, so a refused edit
// (std::runtime_error with the user's text) leaves the song exactly as it was.

// The gate of every pattern and clip edit: validates the edited song's patterns, renders every
// track's performance again, and refuses ("The pattern edit was not applied: " + the finding)
// only composition errors the edit added; errors the song already had may stay, as often as
// they were there. Then moves the edited song into `target`.
void applyPatternEdit(Song& target, Song edited);

// An empty pattern over `length` ticks named `name` ("New pattern" when empty), taking the
// song's meters from its start; returns its id.
std::string addPattern(Song& song, const std::string& name, std::int64_t length);

// Removes the clip; a track left without clips keeps no performance. The pattern stays.
void deleteMidiClip(Song& song, const ClipRef& ref);

// Every track's directly kept MIDI becomes patterns placed by clips.
void convertAllTracksToPatterns(Song& song);

// Replaces 2 to 256 clips of one track by one clip over their joint span, placing a new
// pattern that holds what they played (loops, transposition and windows applied, chance seeds
// fixed); returns the joined clip. Refuses a join that would reorder controller events against
// a clip left out of it.
ClipRef joinMidiClips(Song& song, const std::vector<ClipRef>& refs);

// Gives the clip its own copy of its pattern (other placements keep the original); returns the
// new pattern's id.
std::string makePatternVariation(Song& song, const ClipRef& ref);

} // namespace quillvane
