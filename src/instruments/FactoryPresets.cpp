/*
 * Holds the fixed preset catalogue and the id lookup over it. The catalogue is built from per-kind
 * groups whose names are numbered from 1 into ids such as "polysynth-3", followed by eight
 * "aisynth-N" entries named after the sound-lab factory patches. It is created once, inside a
 * function-local static. Other code, such as the preset value tables and the sound-state builders,
 * depends on this id scheme and on the order within each group.
 */
#include "instruments/FactoryPresets.h"

#include "instruments/SoundLabPatches.h"

#include <array>
#include <initializer_list>
#include <stdexcept>

namespace quillvane
{

namespace
{

// kind is both the id prefix and the preset's kind. The position of a name in names fixes its
// number, counted from 1.
struct PresetGroup
{
    const char* kind;
    const char* category;
    bool instrument;
    std::initializer_list<const char*> names;
};

std::vector<FactoryPreset> buildFactoryPresetCatalog()
{
    const std::initializer_list<PresetGroup> groups {
        { "drumsynth",
          "Drums",
          true,
          { "Trap Steel", "Boom-Bap Dust", "Lo-Fi Room", "House Machine", "Techno Pressure", "Minimal Click",
            "Electro Chrome", "Deep Percussion" } },
        { "polysynth",
          "Synth",
          true,
          { "Warm Saw Pad", "Velvet Chords", "House Organ", "Glass Pluck", "Acid Bass", "Round Mono Bass",
            "Neon Lead", "Wide Pulse", "Soft Triangle", "Dark Drone", "Analog Brass", "Sub Motion" } },
        { "fmkeys",
          "Keys",
          true,
          { "Velvet Electric", "Lo-Fi Tines", "Crystal Bell", "House FM Piano", "Digital Pluck", "Metal Keys",
            "Warm Mallet", "Air Chimes" } },
        { "808",
          "Bass / 808",
          true,
          { "Pure Sub 808", "Driven 808", "Long Glide 808", "Short Punch 808", "Hollow 808", "Warm Tape 808",
            "Bright Buzz 808", "Soft Round 808" } },
        { "chorus", "Effects", false, { "Wide Chords", "Slow Ensemble", "Shimmer" } },
        { "filter", "Effects", false, { "Lo-Fi Lowpass", "Telephone", "Rising Resonance" } },
        { "bitcrusher", "Effects", false, { "Dusty 12-bit", "Arcade 8-bit", "Broken Radio" } },
        { "gate", "Effects", false, { "Eighth Pulse", "Sixteenth Chop", "Offbeat Stutter" } },
        { "eq", "Effects", false, { "Low-End Cleanup", "Warm Keys", "Drum Presence" } },
        { "compressor", "Effects", false, { "Drum Glue", "Bass Control", "Gentle Bus" } },
        { "saturation", "Effects", false, { "Sub Harmonics", "Soft Console", "Drum Crunch" } },
        { "delay", "Effects", false, { "Dotted Space", "Slap Texture", "Quarter Throw" } },
        { "reverb", "Effects", false, { "Small Drum Room", "Keys Chamber", "Airy Hall" } },
        { "limiter", "Effects", false, { "Mix Safety", "Drum Peaks", "Quiet Ceiling" } },
    };

    std::vector<FactoryPreset> catalog;
    // 4 instrument groups hold 8 + 12 + 8 + 8 = 36 presets, 10 effect groups hold 3 each, and 8
    // sound-lab entries follow, for 74 in all.
    catalog.reserve(74);
    for (const auto& group : groups)
    {
        int number = 0;
        for (const char* name : group.names)
            catalog.push_back({ std::string(group.kind) + "-" + std::to_string(++number), name,
                                group.category, group.kind, group.instrument });
    }

    // The Vuzuz Odi presets take their names from its factory patches.
    static constexpr std::array<const char*, 8> soundLabCategories {
        "Vuzuz Odi / Drums",      "Vuzuz Odi / Drums",      "Vuzuz Odi / Bass & 808",
        "Vuzuz Odi / Bass & 808", "Vuzuz Odi / Bass & 808", "Vuzuz Odi / Bass & 808",
        "Vuzuz Odi / Synth",      "Vuzuz Odi / Synth"
    };
    // Entry i uses patch i with a 0-based index and id suffix i + 1, so "aisynth-1" maps to patch
    // 0.
    for (std::int32_t i = 0; i < 8; ++i)
        catalog.push_back({ "aisynth-" + std::to_string(i + 1),
                            "Vuzuz Odi \xC2\xB7 " + makeSoundLabFactoryPatch(i).name,
                            soundLabCategories[static_cast<std::size_t>(i)], "aisynth", true });
    return catalog;
}

} // namespace

const std::vector<FactoryPreset>& factoryPresetCatalog()
{
    // A function-local static is initialised once, even with concurrent first calls, and is never
    // changed afterwards.
    static const std::vector<FactoryPreset> catalog = buildFactoryPresetCatalog();
    return catalog;
}

const FactoryPreset& factoryPreset(std::string_view id)
{
    // This is a linear search over the 74 entries. The comparison is exact, with no case folding
    // or trimming.
    for (const auto& preset : factoryPresetCatalog())
        if (preset.id == id)
            return preset;
    throw std::invalid_argument("Unknown Quillvane factory preset.");
}

} // namespace quillvane
