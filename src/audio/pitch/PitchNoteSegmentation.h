#pragma once

#include "audio/pitch/AudioPitchAnalysis.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

// What note segmentation needs to know about one analysis.
struct PitchSegmentationShape
{
    std::uint64_t hopFrames = 0;
    std::uint64_t frameCount = 0;    // of the span
    std::uint64_t minimumFrames = 0; // llround(rate x minNoteMs / 1000)
    std::uint64_t quarterWindow = 0; // floor(N x D / 4) source frames
};

// Groups runs of voiced frames of steady pitch into note regions. A run ends at a voiced frame
// more than 0.75 semitone from the median of the run's last nine pitches, at a jump of more than
// three hops between voiced frames, or at an unvoiced gap of more than two hops. Runs shorter
// than the minimum note are dropped; each kept run is widened by a quarter window on both sides
// and overlapping neighbours meet halfway.
[[nodiscard]] std::vector<AudioPitchNote> segmentPitchNotes(const std::vector<AudioPitchFrame>& frames,
                                                            const PitchSegmentationShape& shape);

} // namespace quillvane
