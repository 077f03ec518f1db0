#pragma once

#include <cstdint>

namespace quillvane
{

struct Note;
struct Song;
struct Track;

// The variation seed that decides a note's chance behaviour (probability, ratchets) at
// playback; never 0. A stored seed wins. Otherwise it is a hash of the note's position, pitch,
// velocity and id, the song's seed, and the texts of the track and clip the note belongs to:
// a clip split from another one (its origin texts set) hashes its origin instead, so splitting
// a kit keeps every note's chance decisions. Edits that move notes to another track, clip or
// pattern store this value in them for the same reason. Pure and total.
[[nodiscard]] std::uint32_t noteSeed(const Song& song, const Track& track, const Note& note) noexcept;

} // namespace quillvane
