#pragma once

// The regular beat grid the audio timing editor builds from a typed source tempo: one marker
// per quarter-note beat of the clip's source range, between the two pinned endpoints.

#include "document/model/AudioClip.h"

#include <cstdint>
#include <vector>

namespace quillvane::desktop
{

// Markers for a source range of `frameCount` frames from `startFrame` that spans `tickLength`
// ticks (960 per beat): "warp-start" at the start (tick 0, pinned), "manual-beat-<tick>" at
// start + round(frameCount x tick / tickLength) for each whole beat strictly inside (a beat that
// would not land strictly after the previous marker and before the end is skipped), and
// "warp-end" at the end (pinned). Refuses (std::runtime_error) a grid of more than 131,072
// markers with "The source has too many beats for a manual map.".
[[nodiscard]] std::vector<AudioWarpMarker> manualBeatMap(std::uint64_t startFrame, std::uint64_t frameCount,
                                                         std::int64_t tickLength);

} // namespace quillvane::desktop
