#pragma once

namespace quillvane
{

struct Song;
struct Track;

// Renders what MIDI tracks with clips play. Such a track stores no notes of its own: its
// notes, controller events and phrases (its performance) are rendered from its clips and the
// patterns they place, and every rendered note and event names its clip in `regionId`. The
// engines, exports and the composition check read the performance, so every pattern or clip
// edit renders it again before its result is accepted.
//
// Probability, ratchets, swing offsets and seeds are carried over unchanged; playback applies
// them. A clip that cuts a pattern short (or loops it) releases the sustain, sostenuto and
// hold pedals the pattern left pressed, so a window edge never leaves a note hanging.

// Validates the patterns, then renders every track that has clips; tracks without clips keep
// what they hold. Refuses with std::runtime_error (leaving the song unchanged) when a pattern
// is missing, when looping would take more than a million steps of work, or when the song's
// performance would exceed a million notes, controller events and phrases.
void expandPatternPlacements(Song& song);

// Renders one track's performance from its clips and the song's patterns, replacing what it
// held. The track may be a copy; the song provides the patterns. On a refusal the track may be
// left partly rendered: callers render into a copy.
void expandTrackPlacements(const Song& song, Track& track);

} // namespace quillvane
