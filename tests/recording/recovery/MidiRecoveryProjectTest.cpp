/*
 * Tests the path from a retained MIDI take to a recovery project on disk. recoveryProjectPath
 * picks a package path, and requireNewRecoveryFilename refuses destinations that already exist or
 * lie inside the open project. buildMidiRecoverySong cuts the take-start song down to the recorded
 * track's sound path, and writeMidiRecoveryProject writes the result. The write test injects a
 * callback that cancels, or that takes the destination name partway through, to show that either
 * leaves no package.
 */
#include "recording/recovery/MidiRecoveryProject.h"

#include "document/model/Song.h"
#include "project/packages/ProjectPackageWriter.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

constexpr const char* existsText =
    "The recovery filename already exists. Choose a new filename to preserve both projects.";
constexpr const char* insideText = "Choose a new recovery filename outside the original project.";

// An unnamed track is listed by its id, so every track is counted.
std::set<std::string> trackNames(const Song& song)
{
    std::set<std::string> names;
    for (const auto& track : song.tracks)
        names.insert(track.name.empty() ? track.id : track.name);
    return names;
}

std::set<std::string> nodeIds(const Song& song)
{
    std::set<std::string> ids;
    for (const auto& node : song.routingNodes)
        ids.insert(node.id);
    return ids;
}

TEST(RecoveryProjectPath, GivesANameWithoutProjectExtensionAPackageExtension)
{
    // A missing extension or a foreign one such as .mid becomes .plvp. The .plv and .plvp
    // extensions are kept as given.
    EXPECT_EQ(recoveryProjectPath("/r/take"), fs::path("/r/take.plvp"));
    EXPECT_EQ(recoveryProjectPath("/r/take.plv"), fs::path("/r/take.plv"));
    EXPECT_EQ(recoveryProjectPath("/r/take.plvp"), fs::path("/r/take.plvp"));
    EXPECT_EQ(recoveryProjectPath("/r/take.mid"), fs::path("/r/take.plvp"));
}

TEST(RequireNewRecoveryFilename, NeverAnExistingNameNorAPlaceInsideTheOpenProject)
{
    tests::TemporaryDirectory folder;
    const fs::path root = folder.path();
    const fs::path project = root / "Song.plvp";
    // The folder holds an open project with a Media subfolder, a file and a folder that already
    // use .plvp names, and an "alias" symlink to the project.
    fs::create_directories(project / "Media");
    std::ofstream(root / "taken.plvp") << "x";
    fs::create_directory(root / "folder.plvp");
    fs::create_directory_symlink(project, root / "alias");

    const auto check = [&](const fs::path& destination)
    { return tests::failure([&] { requireNewRecoveryFilename(destination, project); }); };
    EXPECT_EQ(check(root / "take.plvp"), "accepted");
    EXPECT_EQ(check(root / "taken.plvp"), existsText);
    EXPECT_EQ(check(root / "folder.plvp"), existsText);
    EXPECT_EQ(check(project / "take.plvp"), insideText);
    EXPECT_EQ(check(project / "Media" / "take.plvp"), insideText);
    // A path through the symlink still counts as inside the project.
    EXPECT_EQ(check(root / "alias" / "take.plvp"), insideText);
    // With no open project, only the existence check applies, so a path that would be inside one
    // is accepted.
    EXPECT_EQ(tests::failure([&] { requireNewRecoveryFilename(project / "take.plvp", std::nullopt); }),
              "accepted");
}

TEST(BuildMidiRecoverySong, KeepsOnlyTheArmedTracksSoundPathWithTheTakeOnANewTrack)
{
    testing::ScopedProjectCheckRules rules;
    Song takeStart = testing::takeSong();
    takeStart.sections = { { "s", "Verse", 1, 0, 2, 0.6f, false } };
    takeStart.loopRange = TimelineLoopRange {};
    const Track& lead = *takeStart.findTrack("lead");
    // Only the "lead" track's output chain survives. The result keeps the routing nodes "far",
    // "group" and "verb" and one new track, "Lead take", which outputs to "group".
    const Song song = buildMidiRecoverySong(takeStart, lead, { testing::takeNote(960, 480) }, {}, {}, 960);

    EXPECT_EQ(song.title, "Lead recorded take");
    EXPECT_EQ(trackNames(song), std::set<std::string> { "Lead take" });
    EXPECT_EQ(nodeIds(song), (std::set<std::string> { "far", "group", "verb" }));
    EXPECT_TRUE(song.sections.empty());
    EXPECT_FALSE(song.loopRange.has_value());
    EXPECT_EQ(song.arrangementBarCount(), takeStart.arrangementBarCount());
    ASSERT_EQ(song.tracks.size(), 1u);
    ASSERT_EQ(song.tracks[0].notes.size(), 1u);
    EXPECT_EQ(song.tracks[0].outputTarget, "group");
}

TEST(BuildMidiRecoverySong, ADrumPartKeepsItsKitOwnerAndTakesTheTakeOnThePad)
{
    testing::ScopedProjectCheckRules rules;
    const Song takeStart = testing::takeKitSong();
    const Track& kick = *takeStart.findTrack("kick");
    // A pad part keeps its kit owner "kit" next to the pad "kick", and the take lands on the pad
    // as one MIDI clip.
    const Song song = buildMidiRecoverySong(takeStart, kick, { testing::takeNote(0, 240, 36) }, {}, {}, 0);
    std::set<std::string> ids;
    for (const auto& track : song.tracks)
        ids.insert(track.id);
    EXPECT_TRUE(ids.contains("kit"));
    EXPECT_TRUE(ids.contains("kick"));
    const Track& pad = *song.findTrack("kick");
    EXPECT_EQ(pad.midiClips.size(), 1u);
    EXPECT_FALSE(pad.notes.asVector().empty());

    // A copy of the pad with an unknown id has no shared pad to land on, so it is refused.
    Track stranger = kick;
    stranger.id = "tom";
    EXPECT_EQ(tests::refusal([&] { (void)buildMidiRecoverySong(takeStart, stranger, {}, {}, {}, 0); }),
              "The shared pad is unavailable for recovery. The take is retained.");
}

TEST(WriteMidiRecoveryProject, ACancelOrANameTakenMeanwhileWritesNothing)
{
    testing::ScopedProjectCheckRules rules;
    tests::TemporaryDirectory folder;
    const Song takeStart = testing::takeSong();
    const Song song = buildMidiRecoverySong(takeStart, *takeStart.findTrack("lead"),
                                            { testing::takeNote(960, 480) }, {}, {}, 960);
    const fs::path destination = folder.path() / "Recovered.plvp";

    // The callback's exception passes out of the write unchanged, and no destination is left
    // behind.
    const auto cancelled = [] {
        throw std::runtime_error("Recovery save cancelled. Your MIDI take is still retained in this window.");
    };
    EXPECT_EQ(
        tests::failure([&] { (void)writeMidiRecoveryProject(song, destination, std::nullopt, cancelled); }),
        "Recovery save cancelled. Your MIDI take is still retained in this window.");
    EXPECT_FALSE(fs::exists(destination));

    int calls = 0;
    const auto takenMeanwhile = [&]
    {
        if (++calls == 2) // just before the package becomes visible
            fs::create_directory(destination);
    };
    EXPECT_EQ(tests::failure(
                  [&] { (void)writeMidiRecoveryProject(song, destination, std::nullopt, takenMeanwhile); }),
              existsText);
    // The directory created by the callback stays empty: the write put nothing into it.
    EXPECT_TRUE(fs::is_empty(destination));

    const fs::path fresh = folder.path() / "Fresh.plvp";
    // With no callback, the write produces a package containing Project.plv.
    const WindowsProjectWriteReceipt receipt = writeMidiRecoveryProject(song, fresh, std::nullopt, {});
    EXPECT_TRUE(receipt.package);
    EXPECT_TRUE(fs::exists(fresh / "Project.plv"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
