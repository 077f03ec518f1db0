/*
 * Builds the parameter maps for factory presets from the preset's kind and the index taken from
 * its id. The current values come from per-kind tables: whole rows for the poly and FM synths,
 * rule-based spreading of one drum row over sixteen pads, and a per-parameter column table for six
 * effect kinds. A separate set of formula-based legacy values covers older states. Chorus, filter,
 * bitcrusher and gate presets start from the legacy values and override a few fields. Ids with the
 * "aisynth-" prefix skip all of this and return the sound-lab patch's values.
 */
#include "instruments/FactoryPresets.h"

#include "instruments/SoundLabPatches.h"

#include <array>
#include <string>

// The value tables behind the factory presets. Current presets name every parameter of their
// instrument or effect and select the Studio engine; legacy values reproduce what states made
// before the current factory sounds started from, so old projects keep sounding as they did.

namespace quillvane
{

namespace
{

// The number after the last "-", counted from 1, as a 0-based index. Only called on ids that
// passed factoryPreset, so the number is well formed.
int presetIndex(const std::string& id)
{
    // Example: "polysynth-3" gives the substring "3", so the result is index 2; "808-1" gives 0.
    return std::stoi(id.substr(id.rfind('-') + 1)) - 1;
}

// Must equal the size of polyIds and of every polyRows row. Column k of a row is the value for
// polyIds[k].
constexpr std::size_t polyRowWidth = 22;
constexpr std::array<const char*, polyRowWidth> polyIds {
    "wave1",     "wave2",      "oscMix",      "detune",        "sub",      "cutoff",
    "resonance", "attack",     "decay",       "sustain",       "release",  "mono",
    "glide",     "filterEnv",  "filterDecay", "filterSustain", "keytrack", "velocityTone",
    "width",     "pulseWidth", "octave2",     "master"
};
// clang-format off
constexpr std::array<std::array<float, polyRowWidth>, 12> polyRows { {
    { 1, 1, 0.42f, 6, 0.08f, 1850, 0.13f, 0.32f, 0.9f, 0.72f, 1.6f, 0, 0.02f, 1200, 1, 0.3f, 0.45f, 0.22f, 0.6f, 0.5f, 0, 0.25f },
    { 3, 2, 0.22f, -4, 0.12f, 1500, 0.18f, 0.012f, 0.65f, 0.5f, 0.65f, 0, 0.02f, 2100, 0.38f, 0.1f, 0.55f, 0.45f, 0.32f, 0.42f, 0, 0.3f },
    { 0, 0, 0.35f, 0, 0.08f, 9000, 0.05f, 0.004f, 0.15f, 0.85f, 0.09f, 0, 0, 0, 0.2f, 0, 0.4f, 0.15f, 0.12f, 0.5f, 1, 0.34f },
    { 3, 2, 0.2f, 2, 0.04f, 1050, 0.2f, 0.002f, 0.4f, 0.07f, 0.32f, 0, 0.01f, 6500, 0.2f, 0.02f, 0.65f, 0.6f, 0.3f, 0.32f, 0, 0.34f },
    { 1, 2, 0.12f, 0, 0.18f, 330, 0.62f, 0.003f, 0.3f, 0.42f, 0.14f, 1, 0.06f, 4800, 0.19f, 0.04f, 0.65f, 0.4f, 0, 0.5f, 0, 0.31f },
    { 3, 0, 0.15f, 0, 0.35f, 850, 0.12f, 0.005f, 0.22f, 0.82f, 0.13f, 1, 0.055f, 800, 0.18f, 0.12f, 0.65f, 0.22f, 0, 0.5f, 0, 0.38f },
    { 1, 2, 0.24f, 4, 0.06f, 2800, 0.2f, 0.008f, 0.28f, 0.7f, 0.25f, 1, 0.085f, 2200, 0.25f, 0.35f, 0.5f, 0.28f, 0.12f, 0.38f, 0, 0.27f },
    { 2, 2, 0.45f, -7, 0.06f, 3400, 0.1f, 0.06f, 0.5f, 0.68f, 0.8f, 0, 0.02f, 800, 0.6f, 0.25f, 0.45f, 0.2f, 0.65f, 0.36f, 0, 0.22f },
    { 3, 0, 0.25f, 1, 0.05f, 4200, 0.08f, 0.014f, 0.75f, 0.24f, 0.55f, 0, 0.01f, 600, 0.45f, 0.15f, 0.5f, 0.45f, 0.2f, 0.5f, 0, 0.38f },
    { 1, 3, 0.35f, 3, 0.18f, 480, 0.3f, 0.9f, 1.8f, 0.8f, 2.6f, 0, 0.02f, 380, 0.9f, 0.4f, 0.25f, 0.15f, 0.55f, 0.5f, -1, 0.27f },
    { 1, 1, 0.4f, -3, 0.08f, 1600, 0.2f, 0.045f, 0.25f, 0.65f, 0.27f, 0, 0.02f, 3800, 0.3f, 0.2f, 0.5f, 0.5f, 0.28f, 0.5f, 0, 0.26f },
    { 0, 3, 0.18f, 0, 0.4f, 620, 0.14f, 0.008f, 0.4f, 0.75f, 0.23f, 1, 0.12f, 700, 0.55f, 0.2f, 0.55f, 0.25f, 0, 0.5f, 0, 0.4f },
} };
// clang-format on

constexpr std::size_t fmRowWidth = 14;
// Column k of each fmRows row is the value for fmIds[k]. The eight rows follow the order of the
// eight fmkeys presets.
constexpr std::array<const char*, fmRowWidth> fmIds { "ratio",    "index",  "tone",     "velocity",
                                                      "attack",   "decay",  "sustain",  "release",
                                                      "drive",    "master", "modDecay", "modSustain",
                                                      "keytrack", "width" };
constexpr std::array<std::array<float, fmRowWidth>, 8> fmRows { {
    { 1, 1.35f, 0.38f, 0.72f, 0.004f, 1.1f, 0.2f, 0.48f, 0.025f, 0.4f, 0.22f, 0.1f, 0.5f, 0.2f },
    { 1, 2.1f, 0.23f, 0.8f, 0.006f, 0.8f, 0.12f, 0.36f, 0.07f, 0.37f, 0.15f, 0.06f, 0.4f, 0.3f },
    { 3.5f, 1.4f, 0.62f, 0.6f, 0.002f, 1.5f, 0.02f, 1.1f, 0, 0.34f, 0.65f, 0.08f, 0.7f, 0.3f },
    { 1, 2.8f, 0.5f, 0.85f, 0.003f, 0.7f, 0.18f, 0.24f, 0.035f, 0.36f, 0.17f, 0.16f, 0.55f, 0.15f },
    { 2, 1.55f, 0.44f, 0.7f, 0.002f, 0.4f, 0.03f, 0.18f, 0.015f, 0.42f, 0.12f, 0.04f, 0.6f, 0.22f },
    { 2.414f, 2.6f, 0.48f, 0.65f, 0.002f, 0.85f, 0.04f, 0.55f, 0.02f, 0.32f, 0.4f, 0.2f, 0.6f, 0.3f },
    { 1, 1.1f, 0.28f, 0.9f, 0.005f, 0.6f, 0.015f, 0.32f, 0.015f, 0.45f, 0.095f, 0.03f, 0.4f, 0.1f },
    { 5.01f, 0.75f, 0.7f, 0.5f, 0.008f, 2, 0.025f, 1.8f, 0, 0.3f, 0.9f, 0.05f, 0.65f, 0.45f },
} };

// The twelve values of a Drum Synth preset that the pad rules spread over the sixteen pads.
struct DrumRow
{
    // Drive values here are used on kick pads. The hat tone and noise are also reused by the
    // cymbal pads.
    float kickTune, kickDecay, kickTone, kickDrive;
    float snareTune, snareDecay, snareTone, snareNoise;
    float hatDecay, hatTone, hatNoise, clapDecay;
};
constexpr std::array<DrumRow, 8> drumRows { {
    { -2, 0.5f, 0.3f, 2, -1, 0.19f, 0.52f, 0.78f, 0.065f, 0.62f, 0.9f, 0.15f },
    { -4, 0.3f, 0.2f, 4, -3, 0.22f, 0.34f, 0.88f, 0.08f, 0.38f, 0.86f, 0.17f },
    { -5, 0.28f, 0.12f, 2, -4, 0.2f, 0.23f, 0.92f, 0.07f, 0.24f, 0.94f, 0.19f },
    { 0, 0.42f, 0.42f, 3, 1, 0.17f, 0.65f, 0.72f, 0.055f, 0.76f, 0.68f, 0.16f },
    { -3, 0.55f, 0.32f, 7, -2, 0.2f, 0.5f, 0.65f, 0.085f, 0.55f, 0.58f, 0.18f },
    { 1, 0.19f, 0.5f, 1, 2, 0.11f, 0.64f, 0.6f, 0.04f, 0.66f, 0.8f, 0.1f },
    { 0, 0.36f, 0.36f, 3, 1, 0.2f, 0.6f, 0.62f, 0.07f, 0.7f, 0.4f, 0.2f },
    { -6, 0.45f, 0.18f, 2, -5, 0.24f, 0.28f, 0.84f, 0.1f, 0.32f, 0.82f, 0.22f },
} };

// The default engine (model) of each pad: 0 kick, 1 snare, 2 clap, 3 hat, 4 tom, 5 rim,
// 6 percussion, 7 cymbal.
constexpr std::array<int, 16> padModels { 0, 5, 1, 2, 4, 4, 3, 6, 4, 5, 3, 7, 2, 3, 6, 7 };

void addDrumPads(ParameterValues& values, const DrumRow& row)
{
    // Each pad starts from the shared defaults on the next lines, and its model's case then
    // overrides some of them. Toms, rims and percussion keep the default tone, noise, transient,
    // drive and gain.
    for (int pad = 0; pad < 16; ++pad)
    {
        const int model = padModels[static_cast<std::size_t>(pad)];
        const std::string prefix = "pad" + std::to_string(pad) + ".";
        float tune = 0, decay = 0, tone = 0.38f, noise = 0.25f, transient = 0.18f, drive = 0.5f, gain = 0.6f;
        switch (model)
        {
            case 0:
                tune = row.kickTune, decay = row.kickDecay, tone = row.kickTone, noise = 0.03f,
                transient = 0.22f, drive = row.kickDrive, gain = 0.85f;
                break;
            case 1:
                tune = row.snareTune, decay = row.snareDecay, tone = row.snareTone, noise = row.snareNoise,
                transient = 0.32f, drive = 2, gain = 0.66f;
                break;
            case 2:
                decay = row.clapDecay, noise = 0.94f, gain = 0.48f;
                break;
            case 3:
                // Pad 10 is the long hat and pad 13 the short one. With row 0's hatDecay of 0.065,
                // pad 10 gets 0.325, pad 13 0.0455 and pad 7 0.065.
                decay = row.hatDecay * (pad == 10   ? 5.0f
                                        : pad == 13 ? 0.7f
                                                    : 1.0f),
                tone = row.hatTone, noise = row.hatNoise, transient = 0.08f, gain = pad == 10 ? 0.4f : 0.48f;
                break;
            case 4:
                // Of the three tom pads, pad 4 is tuned down 5, pad 8 up 5 and pad 5 stays at 0.
                tune = pad == 4 ? -5.0f : pad == 8 ? 5.0f : 0.0f, decay = 0.34f;
                break;
            case 5:
                tune = pad == 1 ? -3.0f : 4.0f, decay = 0.11f;
                break;
            case 6:
                decay = 0.11f;
                break;
            default:
                // Model 7 is reached on pads 11 and 15. Pad 11 rings for 1.2 and pad 15 for 0.7.
                decay = pad == 11 ? 1.2f : 0.7f, tone = row.hatTone, noise = row.hatNoise, gain = 0.35f;
                break;
        }
        float pan = 0;
        // Kicks and snares (models 0 and 1) always stay centred. Of the other pads, only pads 4,
        // 6, 8, 10 and 13 get a non-zero pan.
        if (model > 1)
            pan = pad == 4    ? -0.18f
                  : pad == 6  ? 0.08f
                  : pad == 8  ? 0.18f
                  : pad == 10 ? -0.12f
                  : pad == 13 ? 0.2f
                              : 0.0f;
        values[prefix + "engine"] = static_cast<float>(model);
        values[prefix + "tune"] = tune;
        values[prefix + "decay"] = decay;
        values[prefix + "tone"] = tone;
        values[prefix + "noise"] = noise;
        values[prefix + "transient"] = transient;
        values[prefix + "drive"] = drive;
        values[prefix + "gain"] = gain;
        values[prefix + "pan"] = pan;
        // Pads 6 and 10 are both hat pads and share choke group 1.
        values[prefix + "choke"] = pad == 6 || pad == 10 ? 1.0f : 0.0f;
    }
    // Written once after the loop; the per-pad keys carry the "padN." prefix, so they cannot
    // collide with it.
    values["master"] = 0.72f;
}

struct EffectRow
{
    const char* kind;
    const char* parameter;
    std::array<float, 3> values;
};
// Each entry's values array holds one value per preset of that kind, indexed by the preset's
// 0-based index. For example, "compressor-2" reads column 1, which gives threshold -22 and ratio
// 4.
constexpr std::array<EffectRow, 26> effectRows { {
    { "eq", "low", { -2, 1, -1 } },
    { "eq", "mid", { 1.5f, -1.5f, 1.5f } },
    { "eq", "high", { 1, -2, 1 } },
    { "eq", "frequency", { 450, 450, 2600 } },
    { "compressor", "threshold", { -22, -22, -16 } },
    { "compressor", "ratio", { 2.5f, 4, 1.8f } },
    { "compressor", "attack", { 25, 12, 12 } },
    { "compressor", "release", { 130, 180, 180 } },
    { "compressor", "makeup", { 1.5f, 1.5f, 1.5f } },
    { "compressor", "knee", { 6, 6, 6 } },
    { "compressor", "mix", { 1, 1, 1 } },
    { "compressor", "sidechainHP", { 70, 30, 70 } },
    { "saturation", "drive", { 9, 3, 14 } },
    { "saturation", "mix", { 0.4f, 0.22f, 0.5f } },
    { "saturation", "output", { 0, 0, -2 } },
    { "delay", "time", { 95, 95, 95 } },
    { "delay", "sync", { 1, 0, 1 } },
    { "delay", "division", { 6, 2, 2 } },
    { "delay", "feedback", { 0.32f, 0.14f, 0.42f } },
    { "delay", "mix", { 0.2f, 0.16f, 0.2f } },
    { "reverb", "size", { 0.24f, 0.58f, 0.82f } },
    { "reverb", "damping", { 0.62f, 0.62f, 0.38f } },
    { "reverb", "mix", { 0.12f, 0.2f, 0.2f } },
    { "reverb", "width", { 0.65f, 1, 1 } },
    { "limiter", "ceiling", { -1, -1, -3 } },
    { "limiter", "release", { 140, 55, 140 } },
} };

float f(int value)
{
    return static_cast<float>(value);
}

void addLegacyDrumSynth(ParameterValues& values, int i)
{
    for (int n = 0; n < 16; ++n)
    {
        const std::string prefix = "pad" + std::to_string(n) + ".";
        // Example: i = 1, n = 2 gives tune (1 % 4) * 2 - 3 + (2 % 3) = 1. The decay on the next
        // line is 2 * 0.025 + 0.08 + 0.035 = 0.165.
        values[prefix + "tune"] = f((i % 4) * 2 - 3 + (n % 3));
        values[prefix + "decay"] = static_cast<float>((n % 4) * 0.025 + 0.08 + (i % 4) * 0.035);
        values[prefix + "tone"] = static_cast<float>(i * 0.08 + 0.25);
        values[prefix + "noise"] = static_cast<float>((i % 6) * 0.08 + 0.2);
        values[prefix + "drive"] = i == 4 ? 10.0f : f(i + 2);
        values[prefix + "gain"] = static_cast<float>((n % 3) * 0.03 + 0.58);
    }
    // Applied after the loop, so these values override what the loop wrote for pads 0 and 10.
    values["pad0.decay"] = i == 0 ? 0.7f : 0.3f;
    values["pad10.decay"] = 0.5f;
    values["pad10.choke"] = 1.0f;
    values["pad6.choke"] = 1.0f;
    values["master"] = 0.75f;
}

void addLegacyPolySynth(ParameterValues& values, int i)
{
    static constexpr std::array<float, 12> wave1 { 1, 2, 0, 2, 1, 0, 1, 2, 3, 1, 1, 0 };
    // Presets 0, 1 and 9 get the slow attack and release.
    const bool slow = i == 0 || i == 1 || i == 9;
    values["wave1"] = wave1[static_cast<std::size_t>(i)];
    values["wave2"] = f((i + 1) % 4);
    values["oscMix"] = f(i % 5) * 0.05f + 0.25f;
    values["detune"] = f(((i % 4) + 1) * 3);
    // Example: i = 4 gives 4 * 1300 + 600 = 5800 Hz. The same index also turns on mono, the longer
    // glide, more sub and the higher resonance.
    values["cutoff"] = f((i % 5) * 1300 + 600);
    values["resonance"] = i == 4 ? 0.65f : 0.15f;
    values["attack"] = slow ? 0.25f : 0.003f;
    values["decay"] = f(i % 3) * 0.08f + 0.12f;
    values["sustain"] = i == 3 ? 0.15f : 0.7f;
    values["release"] = slow ? 1.2f : 0.12f;
    values["mono"] = i == 4 || i == 5 || i == 6 || i == 11 ? 1.0f : 0.0f;
    values["glide"] = i == 4 || i == 6 ? 0.12f : 0.025f;
    values["sub"] = i == 4 || i == 5 || i == 11 ? 0.6f : 0.1f;
    values["filterEnv"] = f((i % 4) * 650 + 500);
    values["lfoDepth"] = i == 9 ? 0.25f : 0.03f;
}

void addLegacyFmKeys(ParameterValues& values, int i)
{
    // Example: i = 2 gives ratio 3, index 1.6, tone 0.41 and decay 0.46.
    values["ratio"] = f((i % 4) + 1);
    values["index"] = f(i) * 0.5f + 0.6f;
    values["tone"] = f(i) * 0.08f + 0.25f;
    values["attack"] = 0.002f;
    values["decay"] = f(i % 4) * 0.13f + 0.2f;
    values["sustain"] = i == 0 || i == 3 ? 0.35f : 0.04f;
    values["release"] = f(i) * 0.09f + 0.2f;
    values["velocity"] = f(i) * 0.06f + 0.5f;
}

} // namespace

ParameterValues legacyFactoryPresetValues(std::string_view id)
{
    // factoryPreset throws std::invalid_argument for an unknown id before the index is parsed.
    // Kinds not handled below, such as "808", return an empty map.
    const FactoryPreset& preset = factoryPreset(id);
    const int i = presetIndex(preset.id);
    ParameterValues values;
    const std::string& kind = preset.kind;
    if (kind == "drumsynth")
        addLegacyDrumSynth(values, i);
    else if (kind == "polysynth")
        addLegacyPolySynth(values, i);
    else if (kind == "fmkeys")
        addLegacyFmKeys(values, i);
    else if (kind == "chorus")
    {
        values["rate"] = f(i) * 0.3f + 0.15f;
        values["depth"] = f(i) * 0.25f + 0.3f;
        values["mix"] = f(i) * 0.1f + 0.2f;
    }
    else if (kind == "filter")
    {
        values["mode"] = i == 1 ? 2.0f : 0.0f;
        values["cutoff"] = i == 0 ? 1900.0f : i == 1 ? 1400.0f : 420.0f;
        values["resonance"] = i == 2 ? 0.72f : 0.2f;
        values["mix"] = 1.0f;
    }
    else if (kind == "bitcrusher")
    {
        // Example: i = 0 gives 12 bits and a downsample of 2; i = 2 gives 4 bits and a downsample
        // of 12.
        values["bits"] = f((3 - i) * 4);
        values["downsample"] = f(i * 5 + 2);
        values["mix"] = f(i) * 0.3f + 0.3f;
    }
    else if (kind == "gate")
    {
        values["division"] = i == 0 ? 3.0f : 4.0f;
        values["depth"] = f(i) * 0.1f + 0.8f;
        values["duty"] = i == 2 ? 0.25f : 0.5f;
        values["offset"] = i == 2 ? 0.5f : 0.0f;
    }
    return values;
}

ParameterValues factoryPresetValues(std::string_view id)
{
    constexpr std::string_view soundLabPrefix = "aisynth-";
    // The lookup below only validates the id: an id like "aisynth-9" that is missing from the
    // catalogue throws before stoi runs. This path does not add "character".
    if (id.size() >= soundLabPrefix.size() && id.substr(0, soundLabPrefix.size()) == soundLabPrefix)
    {
        (void)factoryPreset(id);
        const int number = std::stoi(std::string(id.substr(soundLabPrefix.size())));
        return makeSoundLabFactoryPatch(number - 1).values;
    }

    const FactoryPreset& preset = factoryPreset(id);
    const int index = presetIndex(preset.id);
    const auto row = static_cast<std::size_t>(index);
    const std::string& kind = preset.kind;
    // Every map on the table-driven paths starts with character 1. The else branch replaces the
    // whole map, so it must set character again.
    ParameterValues values { { "character", 1.0f } };
    if (kind == "drumsynth")
        addDrumPads(values, drumRows[row]);
    else if (kind == "polysynth")
    {
        for (std::size_t k = 0; k < polyRowWidth; ++k)
            values[polyIds[k]] = polyRows[row][k];
        // Preset index 9 gets its own noise and LFO values. Index 0 also gets a slightly deeper
        // LFO than the rest.
        values["noise"] = index == 9 ? 0.008f : 0.0f;
        values["lfoRate"] = index == 9 ? 0.11f : 0.28f;
        values["lfoDepth"] = index == 9 ? 0.12f : index == 0 ? 0.025f : 0.008f;
    }
    else if (kind == "fmkeys")
    {
        for (std::size_t k = 0; k < fmRowWidth; ++k)
            values[fmIds[k]] = fmRows[row][k];
    }
    else if (kind == "eq" || kind == "compressor" || kind == "saturation" || kind == "delay" ||
             kind == "reverb" || kind == "limiter")
    {
        // kind is a std::string and entry.kind a C string, so == compares their contents. Only the
        // entries of this kind are written.
        for (const auto& entry : effectRows)
            if (kind == entry.kind)
                values[entry.parameter] = entry.values[row];
    }
    else
    {
        // This branch covers chorus, filter, bitcrusher, gate and 808. For 808 the legacy map is
        // empty, so only character is left.
        values = legacyFactoryPresetValues(preset.id);
        values["character"] = 1.0f;
        if (kind == "chorus")
            values["mix"] = index == 2 ? 0.3f : 0.18f;
        else if (kind == "bitcrusher")
            values["mix"] = index == 0 ? 0.18f : index == 1 ? 0.35f : 0.5f;
    }
    return values;
}

} // namespace quillvane
