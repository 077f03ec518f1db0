#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

struct DrumKitSplitOptions
{
    // Pads to split out besides those the kit's clips play.
    std::vector<std::int32_t> padNotes;
    // Also give a part a pattern and clip for a kit clip that holds none of its pad's notes.
    bool keepEmptyParts = false;
    // When not empty, every new id of the split is this followed by a running number (1, 2, 3
    // ...) instead of a drum-kit edit id.
    std::string idPrefix;
};

// Splits a drum kit track (Drum Rack, Drum Synth, or the multi-mode synth in Drum mode) into a
// shared kit: the kit keeps the instrument and its effects and becomes the kit owner, its clips
// move to its source backup, and one drum part track per pad, inserted right after it in pad
// order, plays that pad's notes through it. Each part clip keeps the kit clip's identity as its
// origin, so every note keeps its chance decisions. Returns the new part track ids in ascending
// pad order. A refusal (std::runtime_error with the user's text, or the refusal of a check it
// runs) leaves the song unchanged.
std::vector<std::string> splitDrumKitParts(Song& song, const std::string& kitTrackId,
                                           const DrumKitSplitOptions& options);

} // namespace quillvane
