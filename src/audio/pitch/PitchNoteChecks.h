#pragma once

#include "audio/pitch/AudioPitchAnalysis.h"
#include "document/model/AudioClip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// The semitones a region moves: (target + cents / 100 - detected) x strength when enabled, else 0.
[[nodiscard]] double pitchCorrection(const AudioPitchNote& note) noexcept;

// Proves that an edited list still belongs to the analysis: as many regions, the same measured
// values, ordered and inside the span, valid targets, at most 12 semitones each.
// std::invalid_argument with the first failure.
void checkPitchNotes(const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& notes);

// Also proves that the clip still plays exactly the analysed span of the same asset object.
void checkPitchSourceCurrent(const Song& song, int trackIndex, const std::string& clipId,
                             const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& notes);

// The clip with this id on the audio track, after the lock checks.
[[nodiscard]] const AudioClip& findPitchClip(const Song& song, int trackIndex, const std::string& clipId);

// The region containing the frame, or null.
[[nodiscard]] const AudioPitchNote* findPitchNoteAt(const std::vector<AudioPitchNote>& notes,
                                                    std::uint64_t frame) noexcept;

} // namespace quillvane
