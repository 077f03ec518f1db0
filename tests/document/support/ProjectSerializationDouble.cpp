/*
 * Song rules installed once for the whole suite, at static initialisation. The project check
 * counts its calls and throws the refusal held in a file-level string. The audio-clip, sampler and
 * drum-mode rules forward to the matching doubles, and the clip duration is computed here.
 * Services the suites never use throw std::logic_error. ProjectSerializationDouble reaches the
 * shared counter and refusal only through its constructor, destructor and calls(), so a second
 * live instance replaces the first one's refusal and count.
 */
#include "document/support/ProjectSerializationDouble.h"

#include "document/support/AudioClipServicesDouble.h"
#include "document/support/InstrumentServicesDouble.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::tests
{
namespace
{

// Only the double's constructor resets this, so calls() counts from the most recent construction.
std::size_t checkCalls = 0;
std::string activeRefusal;

class SuiteSongRules final : public SongRules
{
public:
    void validateProjectSerialization(const Song&) const override
    {
        ++checkCalls;
        // An empty refusal means accept, so a double built with the default argument counts calls
        // without refusing any.
        if (!activeRefusal.empty())
            throw std::invalid_argument(activeRefusal);
    }

    void validateAudioClips(const Song& song) const override { validateAudioClipsDouble(song); }
    void validateSongSamplers(const Song& song) const override { validateSongSamplersDouble(song); }
    [[nodiscard]] SamplerState starterDrumKit() const override { return starterDrumKitDouble(); }
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState& state) const override
    {
        return isSoundLabDrumModeDouble(state);
    }

    void validateSampler(const SamplerState&) const override
    {
        throw std::logic_error("The document suites read no samplers.");
    }

    // The audio library's rule, restated: frames over the asset's rate.
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip& clip) const override
    {
        // A null asset or a zero sample rate gives 0.0 rather than dividing by zero. Otherwise
        // 96,000 frames at 48,000 Hz gives 2.0 seconds.
        if (clip.asset == nullptr || clip.asset->sampleRate == 0)
            return 0.0;
        return static_cast<double>(clip.frameCount) / clip.asset->sampleRate;
    }

    void validateTempoFollowTiming(const AudioClipTempoFollow&) const override
    {
        throw std::logic_error("The document suites validate no project timing.");
    }
    [[nodiscard]] FactoryPreset factoryPreset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string&) const override { noTemplates(); }
    [[nodiscard]] SamplerState builtin808Preset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState stockEffectPluginState(const std::string&,
                                                     const std::map<std::string, float>&) const override
    {
        noTemplates();
    }
    // Being [[noreturn]] lets the value-returning overrides above end in this call without a
    // return statement.
    [[noreturn]] static void noTemplates()
    {
        throw std::logic_error("The document suites build no template songs.");
    }
};

// Installed before any test runs, for the whole suite.
const bool suiteRulesInstalled = (installSongRules(std::make_shared<SuiteSongRules>()), true);

} // namespace

ProjectSerializationDouble::ProjectSerializationDouble(std::string refusal)
{
    checkCalls = 0;
    activeRefusal = std::move(refusal);
}

ProjectSerializationDouble::~ProjectSerializationDouble()
{
    // Clearing the refusal lets later tests accept again. The count is left in place.
    activeRefusal.clear();
}

std::size_t ProjectSerializationDouble::calls() const noexcept
{
    return checkCalls;
}

} // namespace quillvane::tests
