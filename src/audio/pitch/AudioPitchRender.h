#pragma once

#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "audio/pitch/AudioPitchAnalysis.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{

struct AudioPitchRenderOptions
{
    bool preserveFormants = false;
    double transitionMs = 10.0; // longest fade at each region edge, 2..30
};

struct AudioPitchResult
{
    std::shared_ptr<const AudioAsset> audio;
    std::uint64_t startFrame = 0;
    std::uint64_t frameCount = 0;
    bool changed = false;
    std::uint64_t correctedNotes = 0; // regions moved by more than 1e-8 semitone
};

// Moves each corrected region by its own amount with the pitch-preserving stretcher at unchanged
// speed (the amount of a 256-frame block is that of the region holding its centre) and fades the
// result into the recording over a raised cosine inside the region; every frame outside the
// corrected regions is the recording's, bit for bit. A stereo recording whose channels are
// scaled copies stays so. With nothing to correct, returns the source span with `changed`
// false. Refusals are std::invalid_argument; a cancel throws AudioPitchCancelled; unfinished
// media is deleted.
[[nodiscard]] AudioPitchResult renderAudioPitch(const AudioPitchAnalysis& analysis,
                                                const std::vector<AudioPitchNote>& notes,
                                                const AudioPitchRenderOptions& options,
                                                const AudioCleanupCallbacks& callbacks);

// The render of at most 30 seconds of the span (startFrame is an offset into it), with the
// regions cut to the window; the result's frames count from the window's start.
[[nodiscard]] AudioPitchResult previewAudioPitch(const AudioPitchAnalysis& analysis,
                                                 const std::vector<AudioPitchNote>& notes,
                                                 std::uint64_t startFrame, std::uint64_t frameCount,
                                                 const AudioPitchRenderOptions& options,
                                                 const AudioCleanupCallbacks& callbacks);

} // namespace quillvane
