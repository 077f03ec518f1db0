/*
 * Checks the project and drop rules as pure functions of paths and numbers: which path opens when
 * a file inside a package is chosen, what extension a save destination gets, how a list of dropped
 * files is classified, and where a drop position snaps. Each test is a table of cases run in a
 * loop, and the input is printed when a case fails. None of the files named here is ever created
 * on disk.
 */
#include "workspace/files/ProjectFileRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(ProjectFileRules, TheManifestInsideAPackageOpensThePackageInAnyLetterCase)
{
    struct Case
    {
        const char* chosen;
        const char* opened;
    };
    // Only a file named Project.plv directly inside a .plvp folder, in any letter case, opens the
    // package. Any other manifest name or parent extension opens the chosen path unchanged.
    const Case cases[] = {
        { "/music/Song.plvp/Project.plv", "/music/Song.plvp" },
        { "/music/Song.PLVP/PROJECT.PLV", "/music/Song.PLVP" },
        { "/music/Other.d/Project.plv", "/music/Other.d/Project.plv" },
        { "/music/Song.plvp/Other.plv", "/music/Song.plvp/Other.plv" },
        { "/music/Song.plvp", "/music/Song.plvp" },
        { "/music/Song.plv", "/music/Song.plv" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectToOpen(juce::File(c.chosen)).getFullPathName(), c.opened) << c.chosen;
}

TEST(ProjectFileRules, ASaveDestinationWithoutAProjectExtensionBecomesAPackage)
{
    struct Case
    {
        const char* chosen;
        const char* saved;
    };
    // A missing or foreign extension becomes .plvp, replacing the old one, so "My.take2" becomes
    // "My.plvp". The .plv and .plvp extensions stay, in their own letter case.
    const Case cases[] = {
        { "/music/demo", "/music/demo.plvp" },     { "/music/My.take2", "/music/My.plvp" },
        { "/music/Song.PLV", "/music/Song.PLV" },  { "/music/Song.plvp", "/music/Song.plvp" },
        { "/music/Song.wav", "/music/Song.plvp" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(withProjectExtension(juce::File(c.chosen)).getFullPathName(), c.saved) << c.chosen;
}

// Turns bare names into absolute paths under /drop/, as a drop would deliver them.
juce::StringArray files(const std::vector<std::string>& names)
{
    juce::StringArray list;
    for (const auto& name : names)
        list.add(juce::String("/drop/") + name.c_str());
    return list;
}

TEST(ProjectFileRules, DropsAreSortedIntoOneProjectImportsAndRefusals)
{
    juce::StringArray many;
    // The 65 paths are take0.wav to take64.wav. Removing index 64 leaves 64, the largest list the
    // cases show still being imported.
    for (int i = 0; i < 65; ++i)
        many.add("/drop/take" + juce::String(i) + ".wav");
    juce::StringArray limit = many;
    limit.remove(64);

    struct Case
    {
        const char* what;
        juce::StringArray list;
        DropKind kind;
    };
    // A single file that is not audio, MIDI or a project refuses the whole drop. A project
    // alongside anything else is told apart from a single project on its own.
    const Case cases[] = {
        { "nothing", {}, DropKind::refused },
        { "65 WAV files", many, DropKind::refused },
        { "64 WAV files", limit, DropKind::import },
        { "upper-case WAV", files({ "song.WAV" }), DropKind::import },
        { "every audio and MIDI kind",
          files({ "a.mid", "b.midi", "c.wave", "d.aif", "e.aiff", "f.flac", "g.ogg", "h.mp3", "i.m4a",
                  "j.wma" }),
          DropKind::import },
        { "a text file among audio", files({ "a.wav", "notes.txt", "b.wav" }), DropKind::refused },
        { "one package", files({ "Song.plvp" }), DropKind::oneProject },
        { "one project file", files({ "Song.PLV" }), DropKind::oneProject },
        { "a project and a WAV", files({ "Song.plvp", "a.wav" }), DropKind::projectAmongMany },
        { "two projects", files({ "A.plv", "B.plv" }), DropKind::projectAmongMany },
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyDrop(c.list), c.kind) << c.what;
}

TEST(ProjectFileRules, ADropTickSnapsToTheNearestGridLineInsideTheLongestSong)
{
    struct Case
    {
        double tick;
        std::int64_t grid;
        std::int64_t expected;
    };
    // Ticks snap to the nearest line: 1000 / 240 ≈ 4.17 snaps to 4 × 240 = 960, and 119 snaps to
    // 0. Negative ticks clamp to 0, and a grid of 0 leaves the tick unchanged. Anything beyond
    // 115,200,000, itself a multiple of 240, is clamped to that value.
    const Case cases[] = {
        { 1'000.0, 240, 960 },
        { 1'080.0, 240, 1'200 }, // a half rounds away from zero
        { -100.0, 240, 0 },
        { 119.0, 240, 0 },
        { 5'000.0, 0, 5'000 },
        { 200'000'000.0, 240, 115'200'000 },
        { 115'200'100.0, 240, 115'200'000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(snappedDropTick(c.tick, c.grid), c.expected) << c.tick << " on " << c.grid;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
