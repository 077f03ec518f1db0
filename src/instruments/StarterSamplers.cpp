/*
 * Builds two starter instruments entirely in code: a looped, saturated sub-bass tone for a melodic
 * sampler, and sixteen synthesised drum hits for a pad kit. `monoAsset` wraps each rendered sample
 * vector as a one-channel asset at `starterRate`. The build functions fill in the voice and
 * envelope settings and run `validateSampler` before returning. The two public functions build
 * each instrument once, in a function-local static, and return it by value.
 */
#include "instruments/StarterSamplers.h"

#include "instruments/SamplerBuilders.h"
#include "instruments/SamplerRules.h"
#include "project/media/AudioMediaBudgets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

// Every starter asset is rendered at this rate, so the sample counts below are lengths in time:
// 44,100 samples are one second.
constexpr std::uint32_t starterRate = 44'100;
constexpr double twoPi = 2.0 * std::numbers::pi;

// Takes the sample vector by value and moves it into the asset, so the caller's rendered buffer is
// not copied a second time.
std::shared_ptr<AudioAsset> monoAsset(std::string id, std::string name, std::vector<float> samples)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = std::move(name);
    asset->sampleRate = starterRate;
    asset->channels = 1;
    asset->floatSamples = std::move(samples);
    return asset;
}

SamplerState build808()
{
    // The loop below is exactly 55 cycles long, so it wraps without a click.
    std::vector<float> samples(88'200);
    // Renders 88,200 samples, which is two seconds at `starterRate`.
    for (std::size_t j = 0; j < samples.size(); ++j)
    {
        // `a` is the phase of a 55 Hz sine. The second and third harmonics are added at 8% and
        // 2.5%, then `tanh` saturates the sum, and 0.75 keeps every sample within ±0.75.
        const double a = twoPi * 55.0 * static_cast<double>(j) / starterRate;
        samples[j] = static_cast<float>(
            0.75 * std::tanh(1.15 * (std::sin(a) + 0.08 * std::sin(2.0 * a) + 0.025 * std::sin(3.0 * a))));
    }
    auto sampler =
        makeMelodicSampler(monoAsset("quillvane-starter-808-v1", "Quillvane sub808", std::move(samples)), 33);
    sampler.mono = true;
    sampler.legato = true;
    sampler.glide = 0.08f;
    auto& zone = sampler.zone;
    zone.loop = true;
    zone.loopStart = 0;
    // Loop end 44,100 is one second, and at 55 Hz it lands on a whole cycle boundary.
    zone.loopEnd = 44'100;
    zone.attack = 0.004f;
    zone.decay = 0.15f;
    zone.sustain = 0.82f;
    zone.release = 0.16f;
    validateSampler(sampler);
    return sampler;
}

struct PadSpec
{
    const char* name;
    std::int32_t note;
};

// The position of each entry is the pad index `i`. `padLength`, `metallicDecay`, `tonalBase`,
// `synthesisePad` and the choke rule all switch on that index, not on the note, so reordering this
// table changes the sounds.
constexpr std::array<PadSpec, 16> kitPads { {
    { "Kick", 36 },
    { "Snare", 38 },
    { "Clap", 39 },
    { "Closed hat", 42 },
    { "Open hat", 46 },
    { "Low tom", 45 },
    { "Mid tom", 47 },
    { "High tom", 50 },
    { "Rim", 37 },
    { "Cowbell", 56 },
    { "Crash", 49 },
    { "Ride", 51 },
    { "Shaker", 70 },
    { "Claves", 75 },
    { "Tambourine", 54 },
    { "Woodblock", 76 },
} };

// Length in samples per pad index. For example, the kick (0) is 26,460 samples, 0.6 s; the crash
// (10) is 61,739, about 1.4 s; any pad not listed is 13,230, 0.3 s.
std::size_t padLength(int pad) noexcept
{
    switch (pad)
    {
        case 0:
            return 26'460;
        case 4:
            return 30'869;
        case 10:
            return 61'739;
        case 11:
            return 39'690;
        default:
            return 13'230;
    }
}

// The decay rate of the metallic-noise pads (hats, cymbals, shaker, tambourine).
double metallicDecay(int pad) noexcept
{
    switch (pad)
    {
        case 3:
            return 65.0;
        case 4:
            return 10.0;
        case 10:
            return 4.0;
        case 11:
            return 6.0;
        default:
            return 30.0;
    }
}

// The base frequency of the tonal pads (toms, rim, cowbell, claves, woodblock).
double tonalBase(int pad) noexcept
{
    switch (pad)
    {
        case 5:
            return 115.0;
        case 6:
            return 150.0;
        case 7:
            return 195.0;
        case 9:
            return 560.0;
        default:
            return 1'200.0 + 67.0 * pad;
    }
}

// Each pad index selects one recipe: a pitch-swept sine for the kick, sine plus noise for snare
// and clap, ring-modulated tones plus differentiated noise for the metallic pads, and a falling
// two-partial tone for the rest.
std::vector<float> synthesisePad(int pad)
{
    const auto n = padLength(pad);
    std::vector<float> samples(n);
    // A fixed xorshift per pad, so the kit sounds the same in every session.
    auto x = static_cast<std::uint32_t>(pad) * 17'417u - 1'758'117'357u;
    // `previousNoise` and `phase` carry over from sample to sample; `phase` integrates a changing
    // frequency, so pitch sweeps stay continuous.
    double previousNoise = 0.0;
    double phase = 0.0;
    for (std::size_t j = 0; j < n; ++j)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Maps the 32-bit state to [-1, 1): 0 gives -1.0 and 2^31 gives 0.0.
        const double w = static_cast<double>(x) * 0x1p-31 - 1.0;
        // The first difference of the noise, which leaves mostly its high frequencies; the
        // metallic pads use it.
        const double d = w - previousNoise;
        previousNoise = w;
        const double t = static_cast<double>(j) / starterRate;

        double e = 0.0;
        switch (pad)
        {
            case 0:
                // The kick's frequency starts at 125 + 48 = 173 Hz and falls towards 48 Hz as the
                // exp(-38 t) term dies away.
                phase += (125.0 * std::exp(-38.0 * t) + 48.0) * twoPi / starterRate;
                e = 0.95 * std::sin(phase) * std::exp(-10.0 * t) + 0.18 * w * std::exp(-180.0 * t);
                break;
            case 1:
            case 2:
            {
                const double k = pad == 1 ? 18.0 : 22.0;
                // The clap's amplitude is modulated by an 80 Hz cosine, swinging between -0.1 and
                // 1.0, for its first 40 ms only; the snare gets no flutter and decays with k = 18
                // instead of 22.
                const double flutter = pad == 2 && t < 0.04 ? 0.45 + 0.55 * std::cos(twoPi * 80.0 * t) : 1.0;
                e = (0.24 * std::sin(twoPi * 180.0 * t) + 0.58 * w) * std::exp(-k * t) * flutter;
                break;
            }
            case 3:
            case 4:
            case 10:
            case 11:
            case 12:
            case 14:
                // Two high sines multiplied together give inharmonic sum and difference tones. The
                // per-pad decay rate sets the length, e.g. 65 per second for the closed hat
                // against 10 for the open hat.
                e = (0.13 * std::sin(twoPi * 7'391.0 * t) * std::sin(twoPi * 5'317.0 * t) + 0.23 * d) *
                    std::exp(-metallicDecay(pad) * t);
                break;
            default:
            {
                const double b = tonalBase(pad);
                // The frequency starts at 1.7 times the base and settles to the base. For the rim
                // (pad 8) the base is 1,200 + 67 × 8 = 1,736 Hz.
                phase += (b + 0.7 * b * std::exp(-50.0 * t)) * twoPi / starterRate;
                // Toms (pads 5 to 7) decay at 20 per second; the shorter percussion decays at 42.
                const double c = pad < 8 ? 20.0 : 42.0;
                e = (0.15 * std::sin(1.618 * phase) + 0.55 * std::sin(phase)) * std::exp(-c * t);
                break;
            }
        }
        // A short linear fade over the last 128 samples.
        const double fade = std::min(static_cast<double>(n - j) / 128.0, 1.0);
        // In the last 128 samples the fade runs from 1 down to 1/128 at the final sample.
        samples[j] = static_cast<float>(e * fade);
    }
    return samples;
}

// Builds each pad from its table entry and rendered audio. Each pad is a one-shot whose root key
// equals its trigger note, so it plays back unpitched.
SamplerState buildDrumKit()
{
    SamplerState kit;
    kit.type = 1;
    kit.zone = SamplerZone {};
    kit.mono = false;
    kit.legato = false;
    kit.glide = 0.08f;
    kit.voices = 64;
    for (int i = 0; i < static_cast<int>(kitPads.size()); ++i)
    {
        const auto& spec = kitPads[static_cast<std::size_t>(i)];
        std::shared_ptr<const AudioAsset> source =
            monoAsset("quillvane-starter-kit-v1-" + std::to_string(spec.note), spec.name, synthesisePad(i));
        reserveResidentAudio(source);

        SamplerPad pad;
        pad.note = spec.note;
        pad.name = spec.name;
        pad.oneShot = true;
        auto& zone = pad.zone;
        zone.source = std::move(source);
        zone.rootKey = spec.note; // each pad sounds at its recorded pitch
        zone.attack = 0.0002f;
        zone.decay = 0.0f;
        zone.sustain = 1.0f;
        zone.release = 0.02f;
        // Only pads 3 and 4 (closed and open hat) share choke group 1; every other pad gets 0.
        zone.chokeGroup = i == 3 || i == 4 ? 1 : 0;
        kit.pads.push_back(std::move(pad));
    }
    validateSampler(kit);
    return kit;
}

} // namespace

SamplerState starter808Sampler()
{
    // Built on the first call only. If `build808` throws, the static stays uninitialised and a
    // later call runs it again.
    static const SamplerState sampler = build808();
    return sampler;
}

SamplerState starterDrumKit()
{
    static const SamplerState kit = buildDrumKit();
    return kit;
}

} // namespace quillvane
