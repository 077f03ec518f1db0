/*
 * Installs a SongRules implementation for the project test suites during static initialisation,
 * and lets a test make selected rules throw while a SongRuleRefusal object lives. Refusal texts
 * sit in a file-local array indexed by RefusedSongRule. The constructor stores a text, the
 * destructor clears it, and refuseIfAsked throws whenever its rule's slot is nonempty. The project
 * check forwards to the library's validateProjectSerialization, sampler checks are done here, and
 * every template or preset builder throws std::logic_error.
 */
#include "project/support/SongRulesDouble.h"

#include "document/model/SamplerState.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "project/serialization/ProjectSerialization.h"

#include <array>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace quillvane::tests
{
namespace
{

// One slot per RefusedSongRule, indexed by the enum's underlying value, and an empty string means
// the rule accepts. The size 3 matches the enum's three enumerators, so a new enumerator needs a
// bigger array.
std::array<std::string, 3> refusals;

std::string& refusalOf(RefusedSongRule rule)
{
    return refusals[static_cast<std::size_t>(rule)];
}

// Throws with exactly the text the test stored, so the test can compare messages. While the slot
// is empty, nothing happens.
void refuseIfAsked(RefusedSongRule rule)
{
    if (const auto& text = refusalOf(rule); !text.empty())
        throw std::invalid_argument(text);
}

// A slot with no source must have zero boundaries and looping off. A zone that has a source is not
// checked here.
void checkZone(const SamplerZone& zone)
{
    if (zone.source == nullptr &&
        (zone.start != 0 || zone.end != 0 || zone.loopStart != 0 || zone.loopEnd != 0 || zone.loop))
        throw std::invalid_argument("An empty sampler slot cannot have sample boundaries.");
}

class ProjectSuiteSongRules final : public SongRules
{
public:
    void validateProjectSerialization(const Song& song) const override
    {
        quillvane::validateProjectSerialization(song);
    }

    void validateAudioClips(const Song&) const override { refuseIfAsked(RefusedSongRule::audioClips); }

    // The refusal is checked before any track, so a live refusal fails even a song that has no
    // samplers.
    void validateSongSamplers(const Song& song) const override
    {
        refuseIfAsked(RefusedSongRule::songSamplers);
        for (const auto& track : song.tracks)
            if (track.sampler.has_value())
                validateSampler(*track.sampler);
    }

    // std::logic_error is neither of the refusal types the fuzz entry point swallows, so reaching
    // this escapes instead of counting as a refusal.
    [[nodiscard]] SamplerState starterDrumKit() const override
    {
        throw std::logic_error("The project suites build no default song.");
    }

    [[nodiscard]] bool isSoundLabDrumMode(const PluginState& state) const override
    {
        return !state.bypassed && state.identifier == soundLabDrumIdentifier;
    }

    // Checks run in a fixed order: type, voices and glide, pad count, the main zone, then each
    // pad's note and zone. The first failure decides the message. The glide test is negated, so a
    // NaN glide is refused as well; voices 64 pass and 65 fail.
    void validateSampler(const SamplerState& sampler) const override
    {
        if (sampler.type != 0 && sampler.type != 1)
            throw std::invalid_argument("Unknown sampler type.");
        if (sampler.voices < 1 || sampler.voices > 64 || !(sampler.glide >= 0.0f && sampler.glide <= 10.0f))
            throw std::invalid_argument("Sampler voices or portamento value is invalid.");
        if (sampler.pads.size() > 16)
            throw std::invalid_argument("A drum rack supports16 pads.");
        checkZone(sampler.zone);
        // insert returns false for a note already seen, so two pads on note 36 are refused at the
        // second pad.
        std::set<std::int32_t> notes;
        for (const auto& pad : sampler.pads)
        {
            if (pad.note < 0 || pad.note > 127 || !notes.insert(pad.note).second)
                throw std::invalid_argument("Drum pad note assignments must be unique MIDI pitches.");
            checkZone(pad.zone);
        }
    }

    void validateTempoFollowTiming(const AudioClipTempoFollow&) const override
    {
        refuseIfAsked(RefusedSongRule::tempoFollowTiming);
    }
    [[nodiscard]] FactoryPreset factoryPreset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string&) const override { noTemplates(); }
    [[nodiscard]] SamplerState builtin808Preset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState stockEffectPluginState(const std::string&,
                                                     const std::map<std::string, float>&) const override
    {
        noTemplates();
    }
    // Being [[noreturn]] lets the value-returning overrides above end on this call with no return
    // statement.
    [[noreturn]] static void noTemplates()
    {
        throw std::logic_error("The project suites build no template songs.");
    }

    // The audio library's rule, restated: frames over the asset's rate.
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip& clip) const override
    {
        // Gives 0 when there is no asset or its rate is zero, which avoids dividing by zero. For
        // example, 96,000 frames at 48,000 Hz give 2.0 seconds.
        if (clip.asset == nullptr || clip.asset->sampleRate == 0)
            return 0.0;
        return static_cast<double>(clip.frameCount) / clip.asset->sampleRate;
    }
};

// Runs during static initialisation of this translation unit, so the rules are installed before
// any test. The comma operator lets the call initialise a bool.
const bool rulesInstalled = (installSongRules(std::make_shared<ProjectSuiteSongRules>()), true);

} // namespace

// Overwrites any text already in the slot, so refusals of the same rule do not stack.
SongRuleRefusal::SongRuleRefusal(RefusedSongRule refused, std::string refusal)
    : rule(refused)
{
    refusalOf(rule) = std::move(refusal);
}

// Clears the slot unconditionally, so an inner refusal's destructor also ends an outer refusal of
// the same rule.
SongRuleRefusal::~SongRuleRefusal()
{
    refusalOf(rule).clear();
}

} // namespace quillvane::tests
