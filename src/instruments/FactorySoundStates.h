#pragma once

#include "document/model/PluginState.h"
#include "document/model/SamplerState.h"
#include "instruments/ParameterValues.h"

#include <string>
#include <vector>

namespace quillvane
{

// The slot states that the sound browser, the starter song, the project templates and the
// engine's limiter set-up make from factory content. Message thread.

// The slot of an instrument or stock-effect factory preset, named after the sound and the
// preset ("Quillvane Poly Synth — Warm Saw Pad"). std::invalid_argument "Unknown Quillvane
// factory preset.", or "Use builtin808Preset for a sampler sound." for an 808 preset.
[[nodiscard]] PluginState builtinPresetPluginState(const std::string& presetId);

// A stock effect slot whose description carries initial parameter values, written in id order
// with six decimals whatever the process locale. Ids are letters, digits, '.' and '_' only and
// values finite, else std::invalid_argument "Invalid stock effect initial parameter.".
[[nodiscard]] PluginState stockEffectPluginState(const std::string& effectKind,
                                                 const ParameterValues& initialValues);

// A copy of the sampler of an 808 factory preset (built once per process, sharing its
// immutable sample). std::invalid_argument "Unknown Quillvane factory preset." or "Choose a
// Quillvane 808 preset." for another kind.
[[nodiscard]] SamplerState builtin808Preset(const std::string& presetId);

// The eight 808 samplers, index n - 1 for preset 808-n: the starter 808 with its own
// synthesised 55 Hz source, counted in the resident audio budget, and its own envelope and glide.
[[nodiscard]] std::vector<SamplerState> makeBuiltin808Samplers();

} // namespace quillvane
