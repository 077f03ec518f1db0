/*
 * Checks patches against the parameter table and builds the eight factory presets. A valid patch
 * has version 1, a name of at most 160 bytes with no NUL, exactly the table's ids, and every value
 * finite, within its row's range and, for stepped rows, on the step grid. Every failure throws
 * std::invalid_argument through soundlab::require. A factory patch starts from all defaults, takes
 * its seed, name and mode from its index, gets kit or melodic overrides, and is validated before
 * it is returned.
 */
#include "instruments/SoundLabPatches.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace quillvane
{

void soundlab::require(bool condition, const char* message)
{
    if (!condition)
        throw std::invalid_argument(message);
}

void validateSoundLabPatch(const SoundLabPatch& patch)
{
    soundlab::require(patch.version == 1, "Unsupported Vuzuz Odi patch version.");
    soundlab::require(patch.name.size() <= 160 && patch.name.find('\0') == std::string::npos,
                      "Invalid Vuzuz Odi patch name.");
    const auto& table = soundLabParameterTable();
    // Map keys are unique, so equal size plus finding every table id means there are no extra ids.
    // One unknown id added to a full patch gives 236 entries and fails here.
    soundlab::require(patch.values.size() == table.size(), "Incomplete Vuzuz Odi patch.");
    for (const SoundLabParameterSpec& row : table)
    {
        const auto found = patch.values.find(row.id);
        soundlab::require(found != patch.values.end(), "Unknown or missing Vuzuz Odi parameter.");
        const float value = found->second;
        soundlab::require(std::isfinite(value) && value >= row.minimum && value <= row.maximum,
                          "Invalid Vuzuz Odi parameter value.");
        if (row.step != 0.0f)
        {
            // Counts steps from the minimum. For mode, with minimum 0 and step 1, a value of 2
            // passes and 1.5 fails, with a tolerance of 0.0001 steps for float error.
            const float steps = (value - row.minimum) / row.step;
            soundlab::require(std::fabs(steps - std::roundf(steps)) <= 0.0001f,
                              "Invalid Vuzuz Odi parameter value.");
        }
    }
}

namespace
{

using Setting = std::pair<const char*, float>;

// The index order matters: index / 2 gives the mode, so 0-1 are drum kits and each later pair
// shares modes 1, 2 and 3.
const char* const factoryNames[8] = { "Trap Blueprint Kit", "Dust Circuit Kit", "Midnight Sub",
                                      "Concrete 808",       "Round Mono Bass",  "Acid Current",
                                      "Velvet Poly",        "Glass Skyline" };

// Global-row overrides for presets 2-7. Indexes 0 and 1 get none and keep their defaults.
std::vector<Setting> melodicSettings(std::int32_t index)
{
    switch (index)
    {
        case 2:
            return { { "root", 29 },      { "tone", 0.16f },  { "drive", 2 },           { "blend", 0.05f },
                     { "release", 0.1f }, { "pitchDrop", 0 }, { "pitchDecay", 0.012f }, { "cutoff", 1500 } };
        case 3:
            return { { "root", 29 },      { "tone", 0.58f },  { "drive", 7 },           { "blend", 0.16f },
                     { "release", 0.1f }, { "pitchDrop", 7 }, { "pitchDecay", 0.012f }, { "cutoff", 4200 } };
        case 4:
            return { { "root", 36 },        { "drive", 2 },         { "blend", 0.28f },
                     { "cutoff", 850 },     { "wave1", 3 },         { "wave2", 0 },
                     { "filterEnv", 1300 }, { "resonance", 0.14f }, { "sustain", 0.58f } };
        case 5:
            return { { "root", 36 },        { "drive", 5 },         { "blend", 0.28f },
                     { "cutoff", 1300 },    { "wave1", 1 },         { "wave2", 0 },
                     { "filterEnv", 4800 }, { "resonance", 0.55f }, { "sustain", 0.58f } };
        case 6:
            return { { "root", 60 },       { "drive", 1 },       { "blend", 0.35f }, { "release", 0.9f },
                     { "cutoff", 1900 },   { "wave1", 1 },       { "wave2", 3 },     { "filterEnv", 1700 },
                     { "sustain", 0.65f }, { "mono", 0 },        { "detune", 7 },    { "output", 0.23f },
                     { "width", 0.45f },   { "attack", 0.025f }, { "decay", 0.6f },  { "lfoDepth", 0.05f } };
        case 7:
            return { { "root", 60 },       { "drive", 1 },        { "blend", 0.35f }, { "release", 0.35f },
                     { "cutoff", 4700 },   { "wave1", 3 },        { "wave2", 0 },     { "filterEnv", 3900 },
                     { "sustain", 0.09f }, { "mono", 0 },         { "detune", 7 },    { "output", 0.23f },
                     { "width", 0.45f },   { "attack", 0.0015f }, { "decay", 0.4f },  { "lfoDepth", 0.05f } };
        default:
            return {};
    }
}

} // namespace

SoundLabPatch makeSoundLabFactoryPatch(std::int32_t index)
{
    soundlab::require(index >= 0 && index <= 7, "Unknown Vuzuz Odi preset.");
    SoundLabPatch patch;
    for (const SoundLabParameterSpec& row : soundLabParameterTable())
        patch.values[row.id] = row.defaultValue;
    patch.seed = soundLabFactorySeed + index;
    patch.name = factoryNames[index];
    // Integer division, so index 5 gives mode 2.
    patch.values["mode"] = static_cast<float>(index / 2);
    if (index < 2)
    {
        patch.values["root"] = 36.0f;
        patch.values["output"] = 0.68f;
        patch.values["pad6.pan"] = 0.1f;
        patch.values["pad7.pan"] = -0.15f;
        patch.values["pad13.pan"] = -0.15f;
        // Index 1 darkens and shortens every pad. A kick's default decay of 0.3 becomes 0.24, and
        // its tone of 0.55 becomes about 0.35.
        if (index == 1)
            for (std::size_t pad = 0; pad < soundLabPadCount; ++pad)
            {
                const std::string prefix = "pad" + std::to_string(pad) + ".";
                float& tone = patch.values[prefix + "tone"];
                tone = 0.63f * tone;
                patch.values[prefix + "drive"] = 3.5f;
                float& decay = patch.values[prefix + "decay"];
                decay = 0.8f * decay;
            }
    }
    // operator[] would add an unknown id, and validation would then reject the patch on its count.
    for (const auto& [id, value] : melodicSettings(index))
        patch.values[id] = value;
    // A preset that breaks a range or step throws here rather than reaching the caller.
    validateSoundLabPatch(patch);
    return patch;
}

} // namespace quillvane
