/*
 * Checks the factory preset catalogue and its lookups. It tests the size, group order, id scheme
 * and a few named entries, and that every lookup refuses an unknown id with one shared message. It
 * tests sample numbers from the current and legacy value tables. Each preset's values must match,
 * and load into, a fresh processor of its kind. refusal's result is compared with the expected
 * message, or with "accepted" for calls that must go through.
 */
#include "instruments/FactoryPresets.h"
#include "FactoryPresetTesting.h"
#include "instruments/BuiltinInstrumentProcessor.h"
#include "instruments/BuiltinProcessorCreation.h"
#include "instruments/SoundLabPatches.h"
#include "instruments/StockProcessor.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::refusal;

std::unique_ptr<juce::AudioProcessor> processorOfKind(const FactoryPreset& preset)
{
    // Instrument presets get a BuiltinInstrumentProcessor of the preset's kind, and all others a
    // StockProcessor.
    if (preset.instrument)
        return std::make_unique<BuiltinInstrumentProcessor>(preset.kind);
    return std::make_unique<StockProcessor>(preset.kind);
}

TEST(FactoryPresetsTest, CatalogueListsTheGroupsInOrderWithUniqueIds)
{
    const auto& catalog = factoryPresetCatalog();
    ASSERT_EQ(catalog.size(), 74u);
    EXPECT_EQ(catalog.front().id, "drumsynth-1");
    EXPECT_EQ(catalog.front().name, "Trap Steel");
    EXPECT_EQ(catalog.front().category, "Drums");
    EXPECT_EQ(catalog.back().id, "aisynth-8");
    EXPECT_EQ(catalog.back().name, "Vuzuz Odi \xC2\xB7 Glass Skyline");
    EXPECT_EQ(catalog.back().category, "Vuzuz Odi / Synth");
    EXPECT_EQ(factoryPreset("aisynth-3").name, "Vuzuz Odi \xC2\xB7 Midnight Sub");
    EXPECT_EQ(factoryPreset("aisynth-3").category, "Vuzuz Odi / Bass & 808");
    EXPECT_EQ(factoryPreset("808-8").name, "Soft Round 808");
    EXPECT_EQ(factoryPreset("limiter-3").name, "Quiet Ceiling");
    EXPECT_FALSE(factoryPreset("gate-1").instrument);

    // Groups appear contiguously in the fixed order, numbered from 1 within their kind.
    const std::vector<std::string> kindOrder { "drumsynth",  "polysynth",  "fmkeys", "808",     "chorus",
                                               "filter",     "bitcrusher", "gate",   "eq",      "compressor",
                                               "saturation", "delay",      "reverb", "limiter", "aisynth" };
    std::vector<std::string> seenKinds;
    std::map<std::string, int> numbers;
    std::set<std::string> ids;
    for (const auto& preset : catalog)
    {
        // A kind is recorded only when it differs from the entry before it, so a group split in
        // two would appear twice and fail the order check.
        if (seenKinds.empty() || seenKinds.back() != preset.kind)
            seenKinds.push_back(preset.kind);
        // numbers counts entries per kind, so the nth entry of kind k must have the id "k-n". The
        // second polysynth entry, for example, must be polysynth-2.
        EXPECT_EQ(preset.id, preset.kind + "-" + std::to_string(++numbers[preset.kind]));
        EXPECT_TRUE(ids.insert(preset.id).second) << preset.id;
    }
    EXPECT_EQ(seenKinds, kindOrder);
    // Index 9 follows from the order: drumsynth's eight entries sit at 0..7 and polysynth-1 at 8.
    // Comparing addresses also shows the lookup returns the catalogue entry itself.
    EXPECT_EQ(&factoryPreset("polysynth-2"), &catalog[9]);
}

TEST(FactoryPresetsTest, EveryLookupRefusesAnIdOutsideTheCatalogue)
{
    // These ids run past the end of a group, use the wrong case, are empty, carry a trailing space
    // or lack a number. Each one must fail all three lookups with the same message.
    for (const char* id :
         { "polysynth-13", "Polysynth-1", "", "polysynth-1 ", "808-9", "aisynth-9", "aisynth-" })
    {
        EXPECT_EQ(refusal([&] { (void)factoryPreset(id); }), "Unknown Quillvane factory preset.") << id;
        EXPECT_EQ(refusal([&] { (void)factoryPresetValues(id); }), "Unknown Quillvane factory preset.") << id;
        EXPECT_EQ(refusal([&] { (void)legacyFactoryPresetValues(id); }), "Unknown Quillvane factory preset.")
            << id;
    }
}

TEST(FactoryPresetsTest, CurrentValuesFollowTheTablesAndPadRules)
{
    const auto dark = factoryPresetValues("polysynth-10");
    EXPECT_EQ(dark.size(), 26u);
    EXPECT_FLOAT_EQ(dark.at("noise"), 0.008f);
    EXPECT_FLOAT_EQ(dark.at("lfoRate"), 0.11f);
    EXPECT_FLOAT_EQ(dark.at("lfoDepth"), 0.12f);
    EXPECT_EQ(dark.at("octave2"), -1.0f);
    EXPECT_EQ(dark.at("character"), 1.0f);
    EXPECT_FLOAT_EQ(dark.at("cutoff"), 480.0f);
    EXPECT_FLOAT_EQ(factoryPresetValues("polysynth-1").at("lfoDepth"), 0.025f);
    EXPECT_FLOAT_EQ(factoryPresetValues("polysynth-2").at("lfoDepth"), 0.008f);

    const auto kit = factoryPresetValues("drumsynth-1");
    EXPECT_EQ(kit.size(), 162u);
    // The expected decays are written as float products of the 0.065 base, so exact equality holds
    // only if the table computes them the same way.
    EXPECT_EQ(kit.at("pad10.decay"), 0.065f * 5.0f);
    EXPECT_EQ(kit.at("pad13.decay"), 0.065f * 0.7f);
    EXPECT_EQ(kit.at("pad6.choke"), 1.0f);
    EXPECT_EQ(kit.at("pad10.choke"), 1.0f);
    EXPECT_EQ(kit.at("pad0.choke"), 0.0f);
    EXPECT_EQ(kit.at("pad0.pan"), 0.0f);
    EXPECT_EQ(kit.at("pad4.pan"), -0.18f);
    EXPECT_EQ(kit.at("pad4.tune"), -5.0f);
    EXPECT_EQ(kit.at("pad9.tune"), 4.0f);
    EXPECT_EQ(kit.at("pad10.gain"), 0.4f);
    EXPECT_EQ(kit.at("pad0.drive"), 2.0f);
    EXPECT_EQ(kit.at("pad11.decay"), 1.2f);
    EXPECT_EQ(kit.at("pad15.tone"), 0.62f);
    EXPECT_EQ(kit.at("pad2.engine"), 1.0f);
    EXPECT_EQ(kit.at("master"), 0.72f);

    EXPECT_EQ(factoryPresetValues("fmkeys-6").at("ratio"), 2.414f);
    EXPECT_EQ(factoryPresetValues("delay-2").at("mix"), 0.16f);
    EXPECT_EQ(factoryPresetValues("chorus-3").at("mix"), 0.3f);
    EXPECT_EQ(factoryPresetValues("chorus-1").at("mix"), 0.18f);
    EXPECT_EQ(factoryPresetValues("bitcrusher-2").at("mix"), 0.35f);
    EXPECT_EQ(factoryPresetValues("bitcrusher-3").at("bits"), 4.0f);
    // Gate presets leave out smooth yet still set character, matching the removal of smooth in the
    // load test below.
    for (const char* gate : { "gate-1", "gate-2", "gate-3" })
    {
        const auto values = factoryPresetValues(gate);
        EXPECT_EQ(values.count("smooth"), 0u) << gate;
        EXPECT_EQ(values.at("character"), 1.0f) << gate;
    }
    // An 808 preset holds only character. aisynth-3 equals sound lab patch 2, so the id number is
    // one above the patch index.
    EXPECT_EQ(factoryPresetValues("808-1"), (ParameterValues { { "character", 1.0f } }));
    EXPECT_EQ(factoryPresetValues("aisynth-3"), makeSoundLabFactoryPatch(2).values);
}

TEST(FactoryPresetsTest, LegacyValuesFollowTheirFormulas)
{
    // These kinds have no legacy values and return an empty map rather than refusing.
    EXPECT_TRUE(legacyFactoryPresetValues("compressor-1").empty());
    EXPECT_TRUE(legacyFactoryPresetValues("808-2").empty());
    EXPECT_TRUE(legacyFactoryPresetValues("aisynth-1").empty());

    const auto pad = legacyFactoryPresetValues("polysynth-1");
    EXPECT_EQ(pad.at("wave2"), 1.0f);
    EXPECT_EQ(pad.at("detune"), 3.0f);
    EXPECT_EQ(pad.count("character"), 0u);
    EXPECT_EQ(legacyFactoryPresetValues("polysynth-4").at("wave2"), 0.0f);
    EXPECT_EQ(legacyFactoryPresetValues("polysynth-5").at("resonance"), 0.65f);

    const auto techno = legacyFactoryPresetValues("drumsynth-5");
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(techno.at("pad" + std::to_string(n) + ".drive"), 10.0f) << n;
    EXPECT_EQ(techno.count("pad0.engine"), 0u);
    EXPECT_EQ(techno.at("pad0.decay"), 0.3f);
    EXPECT_EQ(techno.at("pad10.decay"), 0.5f);
    EXPECT_EQ(techno.at("pad5.tune"), -1.0f); // (4 mod 4) x 2 - 3 + (5 mod 3)
    // The expected decay is computed in double and then narrowed to float, so the table must round
    // the same way.
    EXPECT_EQ(techno.at("pad7.decay"), static_cast<float>(3 * 0.025 + 0.08 + 0 * 0.035));
    EXPECT_EQ(legacyFactoryPresetValues("drumsynth-1").at("pad0.decay"), 0.7f);
    EXPECT_EQ(legacyFactoryPresetValues("drumsynth-2").at("pad3.drive"), 3.0f);
    EXPECT_EQ(legacyFactoryPresetValues("gate-3").at("offset"), 0.5f);
    EXPECT_EQ(legacyFactoryPresetValues("filter-2").at("mode"), 2.0f);
}

// A table value outside its parameter's range, a misspelt id or a missing parameter would make
// a preset fail to load or play the constructor's value instead.
TEST(FactoryPresetsTest, EveryProcessorPresetNamesItsParametersAndLoads)
{
    for (const auto& preset : factoryPresetCatalog())
    {
        // The 808 and aisynth kinds are skipped here.
        if (preset.kind == "808" || preset.kind == "aisynth")
            continue;
        auto processor = processorOfKind(preset);
        auto expectedIds = tests::plainValues(*processor);
        if (preset.kind == "gate")
            expectedIds.erase("smooth");
        const auto current = factoryPresetValues(preset.id);
        std::set<std::string> currentIds, parameterIds;
        for (const auto& entry : current)
            currentIds.insert(entry.first);
        for (const auto& entry : expectedIds)
            parameterIds.insert(entry.first);
        // The preset must set exactly the processor's float parameters, apart from smooth for
        // gates, so an extra or missing id fails.
        EXPECT_EQ(currentIds, parameterIds) << preset.id;

        EXPECT_EQ(refusal([&] { applyParameterValues(*processor, current); }), "accepted") << preset.id;
        const auto applied = tests::plainValues(*processor);
        for (const auto& [id, value] : current)
            EXPECT_NEAR(applied.at(id), value, 1e-5f * std::max(1.0f, std::abs(value)))
                << preset.id << " " << id;

        // The legacy table must also load without refusal, including when it is empty.
        EXPECT_EQ(refusal([&] { applyParameterValues(*processor, legacyFactoryPresetValues(preset.id)); }),
                  "accepted")
            << preset.id;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
