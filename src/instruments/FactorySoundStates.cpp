/*
 * Builds plugin and sampler states for factory presets and stock effects. Effect states carry
 * their settings as a small markup description of one element, with optional PARAM children. The
 * 808 presets are samplers rather than plugins: each one copies the starter 808 sampler, swaps in
 * a freshly synthesised sine-based sample and applies its own envelope. The bank of 808 samplers
 * is built once and then copied out by preset id.
 */
#include "instruments/FactorySoundStates.h"

#include "instruments/BuiltinSoundStates.h"
#include "instruments/FactoryPresets.h"
#include "instruments/StarterSamplers.h"
#include "project/media/AudioMediaBudgets.h"

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace quillvane
{

namespace
{

bool isParameterIdCharacter(char c) noexcept
{
    // Restricting ids to letters, digits, '.' and '_' keeps quotes and angle brackets out of the
    // markup attribute.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// "%f" of the value widened to double, independent of the process locale.
std::string fixedSixDecimals(float value)
{
    // The largest finite float has 39 integer digits, so with a sign, a point and six decimals it
    // needs 47 characters. Non-finite values are rejected before this is called.
    std::array<char, 64> text {};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), static_cast<double>(value),
                                      std::chars_format::fixed, 6);
    return std::string(text.data(), result.ptr);
}

struct Envelope808
{
    float attack, decay, sustain, release, glide;
};

constexpr std::array<Envelope808, 8> envelopes808 { {
    { 0.002f, 0.22f, 0.8f, 0.12f, 0.04f },
    { 0.002f, 0.22f, 0.8f, 0.12f, 0.05f },
    { 0.002f, 0.22f, 0.8f, 0.42f, 0.22f },
    { 0.002f, 0.08f, 0.12f, 0.12f, 0.07f },
    { 0.002f, 0.22f, 0.8f, 0.12f, 0.08f },
    { 0.002f, 0.22f, 0.8f, 0.12f, 0.09f },
    { 0.002f, 0.22f, 0.8f, 0.12f, 0.10f },
    { 0.012f, 0.22f, 0.8f, 0.12f, 0.11f },
} };

const std::vector<SamplerState>& builtin808Bank()
{
    static const std::vector<SamplerState> bank = makeBuiltin808Samplers();
    return bank;
}

} // namespace

PluginState builtinPresetPluginState(const std::string& presetId)
{
    const FactoryPreset& preset = factoryPreset(presetId);
    // 808 presets are sampler sounds, so they are refused here and handled by builtin808Preset.
    if (preset.kind == "808")
        throw std::invalid_argument("Use builtin808Preset for a sampler sound.");
    PluginState state;
    if (preset.instrument)
        state = makeBuiltinInstrumentState(preset.kind, preset.id);
    else
    {
        state = makeStockEffectState(preset.kind);
        state.description =
            "<QUILLVANE soundVersion=\"2\" effect=\"" + preset.kind + "\" preset=\"" + preset.id + "\"/>";
    }
    // The separator and the preset's name are appended after the base state's name.
    state.name += " \xE2\x80\x94 " + preset.name;
    return state;
}

PluginState stockEffectPluginState(const std::string& effectKind, const ParameterValues& initialValues)
{
    PluginState state = makeStockEffectState(effectKind);
    std::string description = "<QUILLVANE soundVersion=\"2\" effect=\"" + effectKind + "\">";
    for (const auto& [id, value] : initialValues)
    {
        // Any bad id or non-finite value throws before a state is returned. Example: 0.5 becomes
        // value="0.500000" and -22 becomes value="-22.000000".
        bool valid = !id.empty() && std::isfinite(value);
        for (const char c : id)
            valid = valid && isParameterIdCharacter(c);
        if (!valid)
            throw std::invalid_argument("Invalid stock effect initial parameter.");
        description += "<PARAM id=\"" + id + "\" value=\"" + fixedSixDecimals(value) + "\"/>";
    }
    state.description = description + "</QUILLVANE>";
    return state;
}

SamplerState builtin808Preset(const std::string& presetId)
{
    const FactoryPreset& preset = factoryPreset(presetId);
    if (preset.kind != "808")
        throw std::invalid_argument("Choose a Quillvane 808 preset.");
    const int number = std::stoi(preset.id.substr(preset.id.rfind('-') + 1));
    // Example: "808-3" gives 3, which selects bank entry 2. The bank is built on first use.
    return builtin808Bank().at(static_cast<std::size_t>(number - 1));
}

std::vector<SamplerState> makeBuiltin808Samplers()
{
    const SamplerState starter = starter808Sampler();
    std::vector<SamplerState> bank;
    bank.reserve(envelopes808.size());
    for (int n = 1; n <= static_cast<int>(envelopes808.size()); ++n)
    {
        const int shape = n - 1;
        SamplerState sampler = starter;
        // Each preset gets its own copy of the starter asset, so rewriting it leaves the starter's
        // audio as it was.
        auto source = std::make_shared<AudioAsset>(*starter.zone.source);
        source->id = "quillvane-beat-808-" + std::to_string(n) + "-v1";
        source->name = factoryPreset("808-" + std::to_string(n)).name;
        // The samples are rewritten below, so the starter's digest no longer names them.
        source->checksum.clear();
        const double rate = source->sampleRate;
        const auto frames = source->frameCount();
        source->samples.clear();
        const std::size_t channels = source->channels;
        source->floatSamples.assign(static_cast<std::size_t>(frames) * channels, 0.0f);
        for (std::size_t k = 0; k < source->floatSamples.size(); ++k)
        {
            // k / channels is the frame index, so every channel of a frame gets the same 55 Hz
            // sine value.
            const double theta = static_cast<double>(k / channels) * 2.0 * std::numbers::pi * 55.0 / rate;
            double s = std::sin(theta);
            // Shapes 1, 5 and 6 are soft-clipped with drive 1.78, 2.9 and 3.18. Shape 4 adds a
            // third harmonic and shape 6 a seventh. The 0.64 scale applies to every shape.
            if (shape == 1 || shape == 5 || shape == 6)
                s = std::tanh((0.28 * shape + 1.5) * s);
            if (shape == 4)
                s += 0.2 * std::sin(3.0 * theta);
            if (shape == 6)
                s += 0.1 * std::sin(7.0 * theta);
            source->floatSamples[k] = static_cast<float>(0.64 * s);
        }
        // The asset is made const before it is registered with reserveResidentAudio and attached
        // to the zone.
        std::shared_ptr<const AudioAsset> published = std::move(source);
        reserveResidentAudio(published);
        sampler.zone.source = published;

        // The row index equals the shape. For example, preset 3 gets release 0.42 and glide 0.22,
        // and preset 4 gets decay 0.08 and sustain 0.12.
        const auto& envelope = envelopes808[static_cast<std::size_t>(shape)];
        sampler.zone.attack = envelope.attack;
        sampler.zone.decay = envelope.decay;
        sampler.zone.sustain = envelope.sustain;
        sampler.zone.release = envelope.release;
        sampler.glide = envelope.glide;
        bank.push_back(std::move(sampler));
    }
    return bank;
}

} // namespace quillvane
