/*
 * Checks three things: the Vuzuz Odi parameter table (its size, row order, names, per-pad defaults
 * and unique ids), the eight factory patches built from that table, and validateSoundLabPatch's
 * refusals. Each refusal is read through tests::refusal as a message string, and the cases that
 * pass expect "accepted". The factory and validation tests depend on the table: each patch must
 * carry exactly one value for every table id.
 */
#include "instruments/SoundLabPatches.h"

#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(SoundLabParameterTableTest, HasTheGlobalRowsThenThirteenRowsPerPad)
{
    const auto& table = soundLabParameterTable();
    // 235 rows are 27 global rows followed by 13 rows for each of the 16 pads: 27 + 13 * 16 = 235.
    ASSERT_EQ(table.size(), 235U);
    EXPECT_EQ(table[0].id, "mode");
    EXPECT_EQ(table[0].name, "Sound mode");
    EXPECT_EQ(table[26].id, "tone");
    EXPECT_EQ(table[27].id, "pad0.type");
    EXPECT_EQ(table[27].name, "Kick type");
    // The last index is 27 + 13 * 15 + 12 = 234, so pad 15's thirteenth row is pitchDecay, and pad
    // 15 is named Ride.
    EXPECT_EQ(table[234].id, "pad15.pitchDecay");
    EXPECT_EQ(table[234].name, "Ride pitch fall (s)");
    // Index 27 + 13 * 9 = 144 is pad 9's first row, its type, so the type row comes first in every
    // pad block.
    EXPECT_EQ(table[27 + 13 * 9].name, "Rim 2 type");
    EXPECT_EQ(table[27 + 13 * 9].defaultValue, 5.0f);
    struct Case
    {
        std::string id;
        float defaultValue;
    };
    // Defaults that follow each pad's kind.
    const Case cases[] = { { "pad0.root", 31 },     { "pad4.root", 45 },      { "pad2.root", 54 },
                           { "pad1.root", 72 },     { "pad0.decay", 0.3f },   { "pad11.decay", 0.65f },
                           { "pad10.decay", 0.4f }, { "pad6.decay", 0.12f },  { "pad0.noise", 0.04f },
                           { "pad9.noise", 0.15f }, { "pad3.noise", 0.7f },   { "pad13.gain", 0.4f },
                           { "pad2.gain", 0.72f },  { "pad6.choke", 1 },      { "pad10.choke", 1 },
                           { "pad13.choke", 0 },    { "pad0.pitchDrop", 24 }, { "pad8.pitchDrop", 5 },
                           { "pad15.pitchDrop", 0 } };
    // Rows are found by id, not by index, so this loop holds even if the order of rows inside a
    // pad block changes.
    for (const Case& c : cases)
    {
        const auto row =
            std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.id == c.id; });
        ASSERT_NE(row, table.end()) << c.id;
        EXPECT_EQ(row->defaultValue, c.defaultValue) << c.id;
    }
    std::vector<std::string> ids;
    for (const auto& row : table)
        ids.push_back(row.id);
    // After sorting, std::unique returning end() proves that no id appears twice among the 235.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.front(), "attack");
    EXPECT_EQ(ids.back(), "width");
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "ids are unique";
}

TEST(SoundLabFactoryPatchTest, BuildsTheEightPatches)
{
    const SoundLabPatch sub = makeSoundLabFactoryPatch(2);
    EXPECT_EQ(sub.name, "Midnight Sub");
    EXPECT_EQ(sub.seed, 0x414953594E544802);
    EXPECT_EQ(sub.version, 1);
    std::map<std::string, float> changed;
    // Only the values that differ from the table default are collected. Mode is 1.0 in this patch
    // but matches the default, so it is absent from the expected map.
    for (const auto& row : soundLabParameterTable())
        if (sub.values.at(row.id) != row.defaultValue)
            changed[row.id] = sub.values.at(row.id);
    EXPECT_EQ(sub.values.at("mode"), 1.0f) << "the table default";
    EXPECT_EQ(changed, (std::map<std::string, float> { { "blend", 0.05f },
                                                       { "cutoff", 1500.0f },
                                                       { "pitchDecay", 0.012f },
                                                       { "release", 0.1f },
                                                       { "root", 29.0f },
                                                       { "tone", 0.16f } }));

    const SoundLabPatch dust = makeSoundLabFactoryPatch(1);
    EXPECT_EQ(dust.name, "Dust Circuit Kit");
    EXPECT_NEAR(dust.values.at("pad0.tone"), 0.3465f, 1e-6f);
    EXPECT_EQ(dust.values.at("pad0.drive"), 3.5f);
    EXPECT_NEAR(dust.values.at("pad0.decay"), 0.24f, 1e-6f);
    EXPECT_NEAR(dust.values.at("pad10.decay"), 0.32f, 1e-6f);
    EXPECT_EQ(dust.values.at("pad13.pan"), -0.15f);
    EXPECT_EQ(dust.values.at("output"), 0.68f);

    const char* names[] = { "Trap Blueprint Kit", "Dust Circuit Kit", "Midnight Sub", "Concrete 808",
                            "Round Mono Bass",    "Acid Current",     "Velvet Poly",  "Glass Skyline" };
    // Patches come in pairs per mode: mode = i / 2 gives 0, 0, 1, 1, 2, 2, 3, 3. Each seed is the
    // shared base plus the index.
    for (std::int32_t i = 0; i < 8; ++i)
    {
        const SoundLabPatch patch = makeSoundLabFactoryPatch(i);
        EXPECT_EQ(patch.name, names[i]);
        EXPECT_EQ(patch.values.size(), 235U);
        EXPECT_EQ(patch.values.at("mode"), static_cast<float>(i / 2));
        EXPECT_EQ(patch.seed, soundLabFactorySeed + i);
    }
    EXPECT_EQ(makeSoundLabFactoryPatch(6).values.at("mono"), 0.0f);
    EXPECT_EQ(makeSoundLabFactoryPatch(5).values.at("resonance"), 0.55f);
    // Indices just past each end, 8 and -1, are both refused rather than wrapped or clamped.
    for (const std::int32_t index : { 8, -1 })
        EXPECT_EQ(tests::refusal([&] { (void)makeSoundLabFactoryPatch(index); }),
                  "Unknown Vuzuz Odi preset.");
}

TEST(SoundLabFactoryPatchTest, ValidationRefusesIncompleteOrOutOfRangePatches)
{
    const SoundLabPatch base = makeSoundLabFactoryPatch(3);
    struct Case
    {
        const char* name;
        void (*change)(SoundLabPatch&);
        const char* message;
    };
    // A root of 60.00005 passes but 60.5 does not, so stepped values get a small tolerance around
    // whole steps.
    const Case cases[] = {
        { "root within a step", [](SoundLabPatch& p) { p.values["root"] = 60.00005f; }, "accepted" },
        { "root off its step", [](SoundLabPatch& p) { p.values["root"] = 60.5f; },
          "Invalid Vuzuz Odi parameter value." },
        { "NaN", [](SoundLabPatch& p) { p.values["cutoff"] = std::nanf(""); },
          "Invalid Vuzuz Odi parameter value." },
        { "above range", [](SoundLabPatch& p) { p.values["cutoff"] = 20001.0f; },
          "Invalid Vuzuz Odi parameter value." },
        { "236 values", [](SoundLabPatch& p) { p.values["extra"] = 0.0f; }, "Incomplete Vuzuz Odi patch." },
        { "unknown id",
          [](SoundLabPatch& p)
          {
              // Erasing one id before adding an unknown one keeps the count at 235, so this case
              // reaches the id check instead of the count check.
              p.values.erase("cutoff");
              p.values["extra"] = 0.0f;
          },
          "Unknown or missing Vuzuz Odi parameter." },
        { "version 2", [](SoundLabPatch& p) { p.version = 2; }, "Unsupported Vuzuz Odi patch version." },
        { "161-byte name", [](SoundLabPatch& p) { p.name = std::string(161, 'n'); },
          "Invalid Vuzuz Odi patch name." },
        { "NUL in the name", [](SoundLabPatch& p) { p.name = std::string("a\0b", 3); },
          "Invalid Vuzuz Odi patch name." },
        { "empty name", [](SoundLabPatch& p) { p.name.clear(); }, "accepted" },
    };
    for (const Case& c : cases)
    {
        // Each case starts from a fresh copy of patch 3, so every change is tested alone.
        SoundLabPatch patch = base;
        c.change(patch);
        EXPECT_EQ(tests::refusal([&] { validateSoundLabPatch(patch); }), c.message) << c.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
