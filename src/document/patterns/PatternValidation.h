#pragma once

#include <cstddef>
#include <cstdint>

namespace quillvane
{

struct Song;

inline constexpr std::size_t maxPatterns = 4096;
inline constexpr std::size_t maxMidiClips = 16'384;
// Notes and controller events over all patterns together; also the bound of what expansion
// renders into the tracks.
inline constexpr std::uint64_t maxPatternItems = 1'000'000;
inline constexpr std::int32_t maxClipTranspose = 127;

// Whether the song's patterns and their placements are sound: ids, lengths and meters of the
// patterns, the MIDI ranges of their notes and controller events, the song-wide limits, and
// that every clip places an existing pattern inside the arrangement without pushing a note out
// of MIDI range (or, on a drum part, off its pad note). Throws std::runtime_error with the
// text of the first broken rule, or buildMeterMap's std::invalid_argument for a bad meter;
// never changes the song.
void validatePatterns(const Song& song);

} // namespace quillvane
