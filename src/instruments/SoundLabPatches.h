#pragma once

#include "instruments/SoundLabParameters.h"

#include <cstdint>
#include <string>

namespace quillvane
{

namespace soundlab
{
// Throws std::invalid_argument(message) when the condition is false.
void require(bool condition, const char* message);
} // namespace soundlab

// Every reader and writer of Vuzuz Odi patches runs this check: version 1, a name of at most
// 160 bytes without NUL, exactly the table's 235 ids, every value finite, in range and on its
// step. std::invalid_argument with the first broken rule's text.
void validateSoundLabPatch(const SoundLabPatch& patch);

// Factory patch 0-7 (two kits, two 808s, two basses, two synths), made on demand and validated.
// Any other index: std::invalid_argument "Unknown Vuzuz Odi preset.".
[[nodiscard]] SoundLabPatch makeSoundLabFactoryPatch(std::int32_t index);

inline constexpr std::int64_t soundLabFactorySeed = 0x414953594E544800;

} // namespace quillvane
