#pragma once

#include <string>

namespace quillvane
{

struct Song;

// Scales one clip's audio so that its audible peak, after the clip's gain and fades, equals
// `target` (above 0, at most 1). A plain clip gets new media with its gain, fades, window and
// reversal built in, and plays it with gain 1 and no fades. A tempo-following clip keeps its
// gain and fades; its original and its render are scaled instead. Either way a processing step
// ("Normalize" or "Normalize tempo source") can revert it. Stale tempo renders are refreshed
// first and committed with the result. Refusals are std::invalid_argument; any failure leaves
// the song unchanged and deletes the new media.
void normalizeAudioClip(Song& song, int trackIndex, const std::string& clipId, float target);

} // namespace quillvane
