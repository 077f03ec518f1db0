#pragma once

#include "document/model/ClipRef.h"
#include "document/model/MidiEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// The placement and source edits the editors call: place a pattern, move or copy a clip, trim
// and split a clip, replace a pattern's content. Each checks its track, range and locks first,
// works on a copy and hands it to applyPatternEdit, so a refusal (std::runtime_error with the
// user's text) leaves the song exactly as it was. An edit that finds nothing to do applies
// nothing. Clips may overlap; pattern expansion decides what plays.

// Places the pattern at `start` for `length` ticks (-1: the pattern's length). A track that
// still keeps its MIDI directly is converted to patterns first, in the same edit.
ClipRef placePattern(Song& song, std::int32_t trackIndex, const std::string& patternId, std::int64_t start,
                     std::int64_t length, bool loop);

// Moves the clip (or places a copy with a new id) at `start` on the destination track (-1: its
// own track). A moved clip is appended to the destination's clips. Moving a clip to where it
// already is returns the same reference and changes nothing.
ClipRef moveOrCopyMidiClip(Song& song, const ClipRef& ref, std::int64_t start, bool copy,
                           std::int32_t destinationTrackIndex);

// Sets the clip's span to [start, end); material keeps its arrangement position, so moving the
// left edge skips into the source.
void trimMidiClip(Song& song, const ClipRef& ref, std::int64_t start, std::int64_t end);

// Splits the clip at `tick`, strictly inside it; the left part keeps the clip's id. Returns the
// right part.
ClipRef splitMidiClip(Song& song, const ClipRef& ref, std::int64_t tick);

// Replaces the pattern's notes, controller events and length (-1: unchanged) when its revision
// is still `expectedRevision`, keeping every locked note exactly and dropping meters at or after
// the new length. Raises the revision when anything changed.
void replacePatternContent(Song& song, const std::string& patternId, std::uint64_t expectedRevision,
                           std::vector<Note> notes, std::vector<ControllerEvent> controllers,
                           std::int64_t length);

} // namespace quillvane
