#pragma once

#include "instruments/SamplerEngineState.h"

namespace quillvane
{

// What notes, controllers and pitch bend do to the voices and remembered keys of one engine.
// Audio thread: no locks, no allocation, no I/O; inputs it cannot use are ignored.

[[nodiscard]] constexpr bool isAuditionTag(int tag) noexcept
{
    return tag >= 0x20000000;
}

void samplerNoteOn(SamplerEngineState& state, int key, int velocity, int tag) noexcept;
// `exact`: only this very tag matches, remembered keys are forgotten, and the release starts
// for one-shot and sustained voices too.
void samplerNoteOff(SamplerEngineState& state, int key, int tag, bool exact) noexcept;
void samplerMarkKeyHeld(SamplerEngineState& state, int key, int tag) noexcept;
void samplerController(SamplerEngineState& state, int number, int value) noexcept;
void samplerSetPitchBend(SamplerEngineState& state, float semitones) noexcept;
void samplerAllSoundOff(SamplerEngineState& state) noexcept;

} // namespace quillvane
