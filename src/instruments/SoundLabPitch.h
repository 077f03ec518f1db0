#pragma once

#include "instruments/SoundLabParameters.h"

#include <cstdint>
#include <string>

namespace quillvane
{

// "C4" for 60, "F1" for 29, "B-2" for -1: sharps for C# and F#, flats for Eb, Ab and Bb.
[[nodiscard]] std::string soundLabNoteName(std::int32_t note);

// The editor's pitch readout: in Drums mode the body pitch of `pad` (or that the pad has no
// single pitch), in the melodic modes the pitch of `note`, or of the patch's audition root when
// `note` is negative. Validates the patch; a pad outside 0-15 in Drums mode:
// std::invalid_argument "Choose a drum pad.".
[[nodiscard]] std::string describeSoundLabPitch(const SoundLabPatch& patch, std::int32_t pad,
                                                std::int32_t note);

} // namespace quillvane
