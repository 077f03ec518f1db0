#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

struct Song;

// A playback-only song that plays one pattern on its own, once from tick 0 and looped over the
// pattern's length, through one track's instrument, at the tempo of the place it was picked
// from and with the automation that sounds over that stretch. Auditioning a pattern, a pattern
// as the source of a groove and bouncing one pattern use it; it is never committed or saved.
//
// `referenceClipId` names the placement the user picked on that track (empty: none); it fixes
// where the pattern sits in the arrangement (the automation window and the tempo) and, on a
// drum part of a split kit, its transposition. A drum part without one takes its first
// placement of the pattern. A drum part plays with its whole kit: the kit owner with the kit's
// controller state at that point, and every other part muted with what it plays there.
//
// Refusals are std::runtime_error with the user's text; the song is only read.
[[nodiscard]] Song patternPlaybackSong(const Song& song, std::int32_t trackIndex,
                                       const std::string& patternId, const std::string& referenceClipId);

} // namespace quillvane
