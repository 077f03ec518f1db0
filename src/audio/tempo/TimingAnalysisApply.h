#pragma once

#include "audio/tempo/BeatAnalysis.h"
#include "document/model/Song.h"

#include <string>

namespace quillvane
{

// Applies a reviewed analysis as one edit: the clip follows tempo at `sourceBpm` and every
// detected beat strictly inside its source window becomes a warp marker (onsets when the
// analysis stopped before tracking beats). std::invalid_argument when refused; the Song changes
// only when everything succeeds.
void applyAudioTimingAnalysis(Song& song, int trackIndex, const std::string& clipId,
                              const AudioTimingAnalysis& analysis, double sourceBpm);

} // namespace quillvane
