#pragma once

#include "document/model/ProjectSettings.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillvane
{

// The ten built-in scales a song's key can use, and the pure questions asked of them: which
// scale a song effectively uses, whether a pitch is in it, the pitch of a degree, the nearest
// in-scale pitch. The ids are stored in projects and the codes in MIDI manifests, so neither
// may ever change. Every function that takes a scale id refuses one outside the table with
// std::invalid_argument "Choose a supported scale.".

struct ScaleDefinition
{
    std::int32_t id;
    std::string_view code;
    std::string_view displayName;
    std::span<const std::int32_t> pitchClasses; // ascending semitones above the root, from 0
};

// "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B".
extern const std::array<std::string_view, 12> pitchClassNames;

// The ten scales in id order (0 major ... 9 minor blues), for the scale menu.
[[nodiscard]] std::span<const ScaleDefinition> builtinScales() noexcept;

[[nodiscard]] const ScaleDefinition& findScale(std::int32_t scaleId);
[[nodiscard]] std::span<const std::int32_t> scalePitchClasses(std::int32_t scaleId);

// Whether the scale has a minor third (pitch class 3).
[[nodiscard]] bool isMinorScale(std::int32_t scaleId);

// The stored scale id, or for -1 (none chosen) natural minor when `minor` is set, else major.
[[nodiscard]] std::int32_t effectiveScaleId(const ProjectSettings& settings);

// Stores the id and keeps the minor flag in step with it; returns that flag. Changes nothing
// when the id is refused.
bool setScale(ProjectSettings& settings, std::int32_t scaleId);

// The key's name and the scale's display name, for example "A Natural minor". Any integer key
// works; it is reduced to a pitch class first.
[[nodiscard]] std::string scaleDisplayName(std::int32_t key, std::int32_t scaleId);

[[nodiscard]] bool isPitchInScale(std::int32_t pitch, std::int32_t root, std::int32_t scaleId);

// The MIDI pitch of a scale degree in an octave (octave -1 starts at pitch 0, so degree 0 of
// octave 4 on C is 60). Degrees beyond the scale wrap into the neighbouring octaves, negative
// ones downward. Not limited to 0 ... 127: callers fold or clamp.
[[nodiscard]] std::int32_t scaleDegreePitch(std::int32_t degree, std::int32_t octave, std::int32_t root,
                                            std::int32_t scaleId);

// The nearest in-scale pitch in 0 ... 127 to a pitch clamped into that range; of two equally
// near pitches the lower wins.
[[nodiscard]] std::int32_t nearestScalePitch(std::int32_t pitch, std::int32_t root, std::int32_t scaleId);

} // namespace quillvane
