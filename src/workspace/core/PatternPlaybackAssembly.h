#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{
struct MidiPattern;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// Refuses, with the user's text as std::invalid_argument, a track that pattern playback cannot
// play through: an index outside the song's tracks, an audio track, or a kit owner whose pads
// were split into drum part tracks (its parts are played instead).
void checkPatternPlaybackTrack(const Song& song, std::int32_t trackIndex);

// Completes the playback-only song built for `pattern` on track `trackIndex` of `song` (the
// document as it is now) so that the pattern sounds through the song's whole mixer: the
// playback song takes the document's tracks, master settings and automation, every track falls
// silent except the played one (and, for a drum part, its kit owner keeps its kit placements),
// and the automation over the pattern's window is moved so that the pattern's start is tick 0.
//
// `referenceClipId` names the placement the pattern was picked from (empty: none; the window
// then starts at tick 0). Throws std::invalid_argument with the user's text when the document
// no longer matches what the playback song was built from, or when the window holds more than a
// million automation points.
[[nodiscard]] Song assemblePatternPlaybackSong(const Song& song, Song playback, std::int32_t trackIndex,
                                               const MidiPattern& pattern,
                                               const std::string& referenceClipId);

} // namespace quillvane::desktop
