#pragma once

#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// Mixes 1 to 256 clips of one audio track, with their gains, fades, source windows and
// reversal, into one new stereo clip that replaces them and returns its id. The media spans
// from the earliest clip start to the latest clip end (cut at the arrangement end) at the
// highest source rate, at least 44,100 Hz; overlaps add up and gaps are silent. The new clip
// keeps every consolidated clip in a "Consolidate" processing step, so it can be reverted.
// Stale tempo renders are refreshed first and committed with the result. Refusals are
// std::invalid_argument; any failure leaves the song unchanged and deletes the new media.
std::string consolidateAudioClips(Song& song, int trackIndex, const std::vector<std::string>& clipIds);

} // namespace quillvane
