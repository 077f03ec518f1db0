#include "engine/InstalledSongRules.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioWarpMap.h"
#include "instruments/SamplerRules.h"
#include "instruments/SoundLabState.h"
#include "instruments/StarterSamplers.h"
#include "project/serialization/ProjectSerialization.h"

namespace quillvane
{

// Qualified calls: an unqualified name would find the member itself.

void InstalledSongRules::validateProjectSerialization(const Song& song) const
{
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
    return quillvane::isSoundLabDrumKit(state);
}

} // namespace quillvane
