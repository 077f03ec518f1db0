#pragma once

#include "engine/graph/RoleVoiceBank.h"

#include <cstdint>

namespace quillvane
{

// The built-in synthesizer of a node: plays notes on its RoleVoiceBank in the sound of the
// track's musical role and renders it one frame at a time. Everything here runs on the audio
// thread: no locks, no allocation, no I/O, nothing thrown. The oscillators are recursive (sine
// rotators and band-limited sawtooths) so that a voice costs a few multiplies per frame.

// Notes whose identity is at or above this play on the live voices (128-143), so that live
// input and auditions never take a voice from the song.
inline constexpr std::int32_t liveRoleVoiceIdentity = 1 << 28;

// Starts a note (pitch 0-127, velocity 1-127) on a free voice of its bank, or on the oldest one.
void startRoleNote(RoleVoiceBank& bank, std::int32_t pitch, std::int32_t velocity, std::uint32_t seed,
                   std::int32_t identity) noexcept;
// Lets go of every active voice with this pitch (and identity; -1 matches any). Unless the
// sustain pedal is down, its release starts.
void releaseRoleNote(RoleVoiceBank& bank, std::int32_t pitch, std::int32_t identity) noexcept;
// Marks the active voices of this pitch and identity as pressed again (a chase that finds a
// sustained note held once more).
void pressRoleNote(RoleVoiceBank& bank, std::int32_t pitch, std::int32_t identity) noexcept;
// Controllers 7, 11, 64, 120, 121 and 123; others change nothing.
void applyRoleController(RoleVoiceBank& bank, std::int32_t controller, std::int32_t value) noexcept;
// Bend in semitones, limited to -2 .. 2; sounding voices follow at once.
void setRolePitchBend(RoleVoiceBank& bank, double semitones) noexcept;
// The 14-bit pitch wheel value (8,192 centre) as the bend the voices take.
[[nodiscard]] double roleBendSemitones(std::int32_t wheel) noexcept;

// The sum of all active voices for one frame, times volume and expression.
[[nodiscard]] float renderRoleVoices(RoleVoiceBank& bank) noexcept;
// One frame of the bank through its stereo ambience.
void renderRoleFrame(RoleVoiceBank& bank, float& left, float& right) noexcept;
// `frames` frames of the bank through its ambience, added into left and right: the same
// samples as frame by frame, computed voice by voice so that a bank with few sounding voices
// costs little.
void renderRoleBlock(RoleVoiceBank& bank, float* left, float* right, std::int32_t frames) noexcept;

} // namespace quillvane
