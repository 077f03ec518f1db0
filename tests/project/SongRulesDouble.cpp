// The song rules that libraries above this one own, as the project suites (and the fuzz target)
// see them: installed before any test runs. The sampler check imitates the rules these suites
// rely on, with their texts; nothing else is asked of them here.

#include "document/Song.h"
#include "document/SongRules.h"
#include "instruments/SamplerState.h"

#include <memory>
#include <set>
#include <stdexcept>

namespace quillvane
{
namespace
{

void checkZone(const SamplerZone& zone)
{
    if (zone.source == nullptr &&
        (zone.start != 0 || zone.end != 0 || zone.loopStart != 0 || zone.loopEnd != 0 || zone.loop))
        throw std::invalid_argument("An empty sampler slot cannot have sample boundaries.");
}

[[noreturn]] void notAsked()
{
    throw std::logic_error("The project suites ask the song rules about samplers only.");
}

class ProjectSuiteSongRules final : public SongRules
{
public:
    void validateProjectSerialization(const Song&) const override { notAsked(); }
    void validateAudioClips(const Song&) const override { notAsked(); }
    void validateSongSamplers(const Song&) const override { notAsked(); }
    [[nodiscard]] SamplerState starterDrumKit() const override { notAsked(); }
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState&) const override { notAsked(); }
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip&) const override { notAsked(); }

    void validateSampler(const SamplerState& sampler) const override
    {
        if (sampler.type != 0 && sampler.type != 1)
            throw std::invalid_argument("Unknown sampler type.");
        if (sampler.voices < 1 || sampler.voices > 64 || !(sampler.glide >= 0.0f && sampler.glide <= 10.0f))
            throw std::invalid_argument("Sampler voices or portamento value is invalid.");
        if (sampler.pads.size() > 16)
            throw std::invalid_argument("A drum rack supports16 pads.");
        checkZone(sampler.zone);
        std::set<std::int32_t> notes;
        for (const auto& pad : sampler.pads)
        {
            if (pad.note < 0 || pad.note > 127 || !notes.insert(pad.note).second)
                throw std::invalid_argument("Drum pad note assignments must be unique MIDI pitches.");
            checkZone(pad.zone);
        }
    }
};

const bool rulesInstalled = (installSongRules(std::make_shared<ProjectSuiteSongRules>()), true);

} // namespace
} // namespace quillvane
