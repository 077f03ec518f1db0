#pragma once

#include "document/model/MeterPoint.h"
#include "document/model/MidiPattern.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

struct ControllerEvent;
struct Note;
struct Song;

// Building a comp's material on a destination track. All of these change the caller's working
// copy of the song and throw on the first refusal, leaving that copy partly changed: the caller
// discards it. New identities come from `ids`, which holds every identity the song already uses
// and grows with each one handed out ("comp-pattern-", "comp-clip-", "comp-outside-" + n).
// Pattern placements are not re-expanded here except by the conversion of direct MIDI.

// The meters of the song inside [start, start + length), relative to `start`: the meter in force
// at `start` at tick 0, then every change strictly inside.
[[nodiscard]] std::vector<MeterPoint> compPatternMeters(const Song& song, std::int64_t start,
                                                        std::int64_t length);

// A new pattern named `name` holding the notes and controller events (song ticks, moved to the
// pattern; ids "note-"/"cc-" + their 1-based input position, then stably sorted), and the clip
// that places it at `start` on the track. Returns a copy of the clip. std::invalid_argument when
// the track is missing.
MidiClip placeCompPattern(Song& song, std::string_view trackId, std::int64_t start, std::int64_t length,
                          const std::string& name, std::vector<Note> notes,
                          std::vector<ControllerEvent> controllers, std::set<std::string>& ids);

// A track that keeps its MIDI directly (no clips, but notes, controllers or phrases) gets one
// comp pattern and clip per MIDI region instead, and is re-rendered from them. Other tracks are
// left alone.
void convertTrackToCompPatterns(Song& song, std::string_view trackId, std::set<std::string>& ids);

// Empties [from, to) on the track: clips outside are kept as they are, clips overlapping it are
// dropped and what they had outside the range is kept as new clips after the kept ones (a muted
// clip as a shifted copy, any other as a pattern of what it actually played there). The track's
// performance is left empty for the caller to re-expand. RecordingStateError for a locked clip
// or a locked note of it inside the range.
void clearCompRange(Song& song, std::string_view trackId, std::int64_t from, std::int64_t to,
                    std::set<std::string>& ids);

} // namespace quillvane
