#pragma once

#include "document/model/ClipRef.h"
#include "document/model/MeterPoint.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "document/model/Track.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// The lookups and checks every pattern and clip edit starts from. None of them changes the
// song. The checks throw std::runtime_error with the user's text; they run in a fixed order so
// that the first broken rule names the problem.

// The track at the index, when it is a MIDI instrument track that is not a split kit owner.
Track& requirePatternTrack(Song& song, std::int32_t trackIndex);
const Track& requirePatternTrack(const Song& song, std::int32_t trackIndex);

// The index of the first track with the reference's track id.
[[nodiscard]] std::int32_t trackIndexOfClipRef(const Song& song, const ClipRef& ref);

MidiPattern& requirePattern(Song& song, const std::string& patternId);
const MidiPattern& requirePattern(const Song& song, const std::string& patternId);

// The clip on its track, which must pass requirePatternTrack.
MidiClip& requireMidiClip(Song& song, const ClipRef& ref);
const MidiClip& requireMidiClip(const Song& song, const ClipRef& ref);

// The track is unlocked and [from, to) meets no locked section.
void requireTrackRangeEditable(const Song& song, const Track& track, std::int64_t from, std::int64_t to);

// The clip is unlocked, its span is editable on the track and, with `withNotes`, none of the
// performance notes rendered from it is locked.
void requireClipEditable(const Song& song, const Track& track, const MidiClip& clip, bool withNotes);

// Every placement of the pattern, on every track, passes requireClipEditable without the notes
// check: a content edit changes what all of them play.
void requirePatternPlacementsEditable(const Song& song, const std::string& patternId);

// The meters a new pattern over [start, start + length) of the song takes: the meter in force
// at `start` at tick 0, then every change strictly inside the span, relative to `start`.
// Refuses the song's invalid meters with std::invalid_argument.
[[nodiscard]] std::vector<MeterPoint> patternMetersFor(const Song& song, std::int64_t start,
                                                       std::int64_t length);

// Refuses repeated non-empty note or controller ids, gives every empty one a fresh unique id and
// orders the notes by start and pitch and the controller events by tick (stable sorts).
void normalizePatternIds(MidiPattern& pattern);

} // namespace quillvane
