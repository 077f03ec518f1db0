#pragma once

#include <string>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The id of the one track of a factory-sound preview.
inline constexpr const char* factoryPreviewTrackId = "beat-factory-preview";

// A two-bar phrase that shows off a factory sound in the project's key and tempo: a drum groove
// for a kit, a low line for a bass, a chord and an octave for other instruments, a little melody
// through a Poly Synth for a stock effect. One track at gain 0.55, nothing of `current` but its
// project settings and tempo. Throws what the preset lookup, the sound builders and the project
// size check throw.
[[nodiscard]] Song factoryPreviewSong(const Song& current, const std::string& presetId);

} // namespace quillvane::desktop
