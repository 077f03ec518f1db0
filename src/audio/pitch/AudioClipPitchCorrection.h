#pragma once

#include "audio/pitch/AudioPitchRender.h"

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// A full-length copy of the source's asset (" pitch corrected") with the span replaced by the
// rendered audio, or the rendered asset itself when the span is the whole asset.
[[nodiscard]] std::shared_ptr<const AudioAsset> splicePitchSource(const AudioCleanupSource& source,
                                                                  const AudioPitchResult& rendered,
                                                                  const AudioCleanupCallbacks& callbacks);

// Writes the correction into the clip that was analysed, keeping its previous state as a "Pitch
// correction" processing step; a tempo-following clip gets a corrected original and is rendered
// again. The clip must still play the analysed span and belong to no linked timing group. The
// song is replaced once, at the very end: any refusal, failure or cancel leaves it unchanged.
// Returns the rendered span.
AudioPitchResult correctAudioClipPitch(Song& song, int trackIndex, const std::string& clipId,
                                       const AudioPitchAnalysis& analysis,
                                       const std::vector<AudioPitchNote>& notes,
                                       const AudioPitchRenderOptions& options,
                                       const AudioCleanupCallbacks& callbacks);

} // namespace quillvane
