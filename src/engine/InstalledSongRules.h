#pragma once

#include "document/model/SongRules.h"

namespace quillvane
{

// The song rules the application installs (installSongRules): each member forwards to the free
// function of the same name that its owner keeps, so a document operation that asks the
// installed rules gets exactly what the project, instruments and audio libraries decide. This
// is the lowest library that links all three.
//
// isSoundLabDrumMode is not forwarded yet: its owner, the reader of the multi-mode synth's saved
// state, does not exist so far, and the rule must not be guessed. The class stays abstract in
// that one member until the owner's function is added here; tests supply it.
class InstalledSongRules : public SongRules
{
public:
    void validateProjectSerialization(const Song& song) const override;
    void validateAudioClips(const Song& song) const override;
    void validateSongSamplers(const Song& song) const override;
    [[nodiscard]] SamplerState starterDrumKit() const override;
    void validateSampler(const SamplerState& sampler) const override;
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip& clip) const override;
    void validateTempoFollowTiming(const AudioClipTempoFollow& block) const override;
};

} // namespace quillvane
