#pragma once

#include "instruments/SoundLabParameters.h"

namespace quillvane
{

// The Vuzuz Odi processor's own reader of its state blob (the layout writeSoundLabState
// writes). Strict and bounded: it never reads past `size`, every refusal is a
// std::invalid_argument with its own text, and the returned patch has been validated.
[[nodiscard]] SoundLabPatch readSoundLabProcessorState(const void* data, int size);

} // namespace quillvane
