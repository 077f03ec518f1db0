#pragma once

#include "document/model/SongRules.h"

namespace quillvane
{

// The song rules the application installs (installSongRules): each member forwards to the free
// function of the same name that its owner keeps, so a document operation that asks the
// installed rules gets exactly what the project, instruments and audio libraries decide. This
// is the lowest library that links all three.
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
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState& state) const override;
    [[nodiscard]] FactoryPreset factoryPreset(const std::string& presetId) const override;
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string& presetId) const override;
    [[nodiscard]] SamplerState builtin808Preset(const std::string& presetId) const override;
    [[nodiscard]] PluginState
    stockEffectPluginState(const std::string& effectKind,
                           const std::map<std::string, float>& initialValues) const override;
};

} // namespace quillvane
