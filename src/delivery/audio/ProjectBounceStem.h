#pragma once

#include <cstdint>

namespace quillvane
{

struct MidiBounceResult;
struct MidiBouncePlan;
struct Song;

// Adds a rendered stem to `song` as a new audio track with one clip at the plan's start: the
// song lengthened for the tail, the track soloed only when some track already is (never muted
// here), the clip at +3 dB (the single-precision square root of two) and anchored to the exact
// start time when that falls between ticks. Returns the new track's index. Throws (capacity,
// verification, the edits' refusals, the save check) and then leaves `song` unchanged.
int addBouncedStemToSong(Song& song, const MidiBouncePlan& plan, std::uint64_t stemIndex,
                         const MidiBounceResult& result);

} // namespace quillvane
