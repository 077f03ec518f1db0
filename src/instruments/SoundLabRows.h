#pragma once

#include "instruments/SoundLabParameters.h"

#include <cstddef>

// Positions of the Vuzuz Odi parameters in table order, for the engine's value arrays.
namespace quillvane::soundlab_row
{

inline constexpr std::size_t mode = 0, root = 1, fine = 2, output = 3, wave1 = 4, wave2 = 5, blend = 6,
                             detune = 7, sub = 8, noise = 9, cutoff = 10, resonance = 11, attack = 12,
                             decay = 13, sustain = 14, release = 15, filterEnv = 16, filterDecay = 17,
                             drive = 18, width = 19, lfoRate = 20, lfoDepth = 21, mono = 22, glide = 23,
                             pitchDrop = 24, pitchDecay = 25, tone = 26;

// Keys of a pad's 13 rows; pad p's row for a key is padRow(p, key).
namespace pad
{
inline constexpr std::size_t type = 0, root = 1, fine = 2, decay = 3, tone = 4, noise = 5, transient = 6,
                             drive = 7, gain = 8, pan = 9, choke = 10, pitchDrop = 11, pitchDecay = 12;
}

[[nodiscard]] constexpr std::size_t padRow(std::size_t padIndex, std::size_t key) noexcept
{
    return soundLabGlobalRows + soundLabRowsPerPad * padIndex + key;
}

} // namespace quillvane::soundlab_row
