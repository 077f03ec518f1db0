/*
 * Implements each SongRules hook by a qualified call to the matching free function in the project,
 * audio clip or instrument libraries, returning its result untouched; the class keeps no state of
 * its own.
 */
#include "engine/InstalledSongRules.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioWarpMap.h"
#include "instruments/FactoryPresets.h"
#include "instruments/FactorySoundStates.h"
#include "instruments/SamplerRules.h"
#include "instruments/SoundLabState.h"
#include "instruments/StarterSamplers.h"
#include "project/serialization/ProjectSerialization.h"

namespace quillvane
{

// Qualified calls: an unqualified name would find the member itself.

void InstalledSongRules::validateProjectSerialization(const Song& song) const
{
    // Being void, a validator reports only through the free function's own behaviour: any
    // exception it throws passes straight out, as nothing here catches.
    quillvane::validateProjectSerialization(song);
}

void InstalledSongRules::validateAudioClips(const Song& song) const
{
    quillvane::validateAudioClips(song);
}

void InstalledSongRules::validateSongSamplers(const Song& song) const
{
    quillvane::validateSongSamplers(song);
}

SamplerState InstalledSongRules::starterDrumKit() const
{
    return quillvane::starterDrumKit();
}

void InstalledSongRules::validateSampler(const SamplerState& sampler) const
{
    quillvane::validateSampler(sampler);
}

double InstalledSongRules::audioClipDurationSeconds(const AudioClip& clip) const
{
    return quillvane::audioClipDurationSeconds(clip);
}

void InstalledSongRules::validateTempoFollowTiming(const AudioClipTempoFollow& block) const
{
    quillvane::validateTempoFollowTiming(block);
}

bool InstalledSongRules::isSoundLabDrumMode(const PluginState& state) const
{
    // This is the one member whose target has a different name: the drum-mode question is answered
    // by isSoundLabDrumKit.
    return quillvane::isSoundLabDrumKit(state);
}

FactoryPreset InstalledSongRules::factoryPreset(const std::string& presetId) const
{
    return quillvane::factoryPreset(presetId);
}

PluginState InstalledSongRules::builtinPresetPluginState(const std::string& presetId) const
{
    return quillvane::builtinPresetPluginState(presetId);
}

SamplerState InstalledSongRules::builtin808Preset(const std::string& presetId) const
{
    return quillvane::builtin808Preset(presetId);
}

// The effect kind and initial parameter values are handed on by const reference, so nothing is
// copied at this layer.
PluginState
InstalledSongRules::stockEffectPluginState(const std::string& effectKind,
                                           const std::map<std::string, float>& initialValues) const
{
    return quillvane::stockEffectPluginState(effectKind, initialValues);
}

} // namespace quillvane
