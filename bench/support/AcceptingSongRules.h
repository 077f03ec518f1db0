#pragma once

#include "document/model/Song.h"
#include "document/model/SongRules.h"

#include <stdexcept>

namespace quillvane::bench
{

// The whole-song rules of the libraries above the document, all accepting: a benchmark installs
// these when its songs have no audio clips or samplers and what it measures is the document's
// (or the project's) own work. A benchmark that measures one of the real rules overrides it.
class AcceptingSongRules : public SongRules
{
public:
    void validateProjectSerialization(const Song&) const override {}
    void validateAudioClips(const Song&) const override {}
    void validateSongSamplers(const Song&) const override {}
    [[nodiscard]] SamplerState starterDrumKit() const override { return {}; }
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState&) const override { return false; }
    void validateSampler(const SamplerState&) const override {}
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip&) const override { return 0.0; }
    void validateTempoFollowTiming(const AudioClipTempoFollow&) const override {}
    [[nodiscard]] FactoryPreset factoryPreset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string&) const override { noTemplates(); }
    [[nodiscard]] SamplerState builtin808Preset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState stockEffectPluginState(const std::string&,
                                                     const std::map<std::string, float>&) const override
    {
        noTemplates();
    }
    [[noreturn]] static void noTemplates()
    {
        throw std::logic_error("The benchmarks build no template songs.");
    }
};

} // namespace quillvane::bench
