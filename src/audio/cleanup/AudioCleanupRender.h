#pragma once

#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "audio/cleanup/AudioCleanupOptions.h"
#include "audio/cleanup/AudioCleanupResult.h"
#include "audio/cleanup/AudioNoiseProfile.h"

#include <cstdint>

namespace quillvane
{

// Renders the cleaned span: hum and clicks first, then spectral noise reduction over their
// output. With every stage inactive (or nothing to do) the result is the source span itself
// with `changed` false. `profile` is needed only when noise reduction is active. Progress runs
// 0..1 (0..0.5 and 0.5..1 when both stages run). Refusals are std::invalid_argument; a cancel
// throws AudioCleanupCancelled; media of an unfinished run is deleted.
[[nodiscard]] AudioCleanupResult renderAudioCleanup(const AudioCleanupSource& source,
                                                    const AudioCleanupOptions& options,
                                                    const AudioNoiseProfile* profile,
                                                    const AudioCleanupCallbacks& callbacks);

// The render of at most 30 seconds of the span (offset and frames relative to it), as if that
// excerpt were the whole source: nothing outside it is read.
[[nodiscard]] AudioCleanupResult previewAudioCleanup(const AudioCleanupSource& source,
                                                     const AudioCleanupOptions& options, std::uint64_t offset,
                                                     std::uint64_t frames, const AudioNoiseProfile* profile,
                                                     const AudioCleanupCallbacks& callbacks);

} // namespace quillvane
