/*
 * Checks MidiDeliveryService through its whole life. plan checks the format and the part or
 * section indices. prepare checks the identifier and destination, then has a writer fill a hidden
 * ".<name>.<identifier>.partial" staging folder beside the destination. publish moves the existing
 * files into staging as .previous-N and installs the new ones; it refuses if a destination changed
 * and rolls back when a rename fails. Releasing the delivery removes the staging folder.
 * fixedWriter stands in for the export writers so that only staging and publication are tested,
 * and the last test kills forked children partway through publishing.
 */
#include "delivery/midi/MidiDeliveryService.h"

#include "delivery/midi/MidiDeliveryTestSupport.h"
#include "platform/FileFaults.h"
#include "support/ChildProgress.h"
#include "support/FileFaultScope.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Sorted because directory_iterator gives no order, and the tests compare whole lists.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A writer that stands for the export writers: fixed texts, so publication is what is tested.
MidiDeliveryService fixedWriter(std::string mid = "new mid", std::string json = "new json")
{
    // Kind 1 (stems) writes one file inside the target folder. Every other kind writes the target
    // file plus a .json companion with the same stem.
    return MidiDeliveryService(
        [mid, json](const MidiDeliveryPlan& plan, const std::filesystem::path& target)
        {
            if (plan.kind == 1)
            {
                tests::writeTestFile(target / "01_Bass.mid", mid);
                return;
            }
            tests::writeTestFile(target, mid);
            auto companion = target;
            companion.replace_extension(".json");
            tests::writeTestFile(companion, json);
        });
}

// The song has one MIDI track, "Bass" on channel 1, which matches the "01_Bass.mid" that the
// writer makes for stems.
std::shared_ptr<MidiDeliveryPlan> filePlan(std::int32_t kind = 0)
{
    auto plan = std::make_shared<MidiDeliveryPlan>();
    plan->song = std::make_shared<const Song>(test::deliverableSong({ test::midiTrack("Bass", 1) }));
    plan->kind = kind;
    return plan;
}

// This uses EXPECT rather than ASSERT, so a failed prepare is reported and its null delivery is
// returned to the caller.
std::shared_ptr<PreparedMidiDelivery> prepared(const MidiDeliveryService& service,
                                               const std::filesystem::path& target, std::int32_t kind = 0)
{
    MidiDeliveryResult result = service.prepare(filePlan(kind), target, makeMidiDeliveryIdentifier(), {}, {});
    EXPECT_EQ(result.status, MidiDeliveryStatus::prepared) << result.message;
    return result.delivery;
}

using MidiDeliveryServiceTest = test::WithSongRules;

// The arguments after the song are format, part (track) index and section index. Formats 0 to 4
// are known; 2 needs an existing part and 3 and 4 need an existing section, so index 2 fails with
// only two tracks or two sections.
TEST_F(MidiDeliveryServiceTest, PlansEachFormat)
{
    Song song = test::deliverableSong({ test::midiTrack("A", 0), test::midiTrack("B", 1) }, 8);
    Section anchored;
    anchored.id = "anchored";
    anchored.startTick = 7680;
    anchored.lengthTicks = 3840;
    Section second;
    second.id = "second";
    second.startBar = 2;
    second.bars = 2;
    song.sections = { anchored, second };

    EXPECT_EQ(tests::failure([&] { (void)MidiDeliveryService::plan(song, 5, -1, -1); }),
              "Unknown MIDI export format.");
    EXPECT_EQ(tests::failure([&] { (void)MidiDeliveryService::plan(song, 2, -1, -1); }),
              "Select a part to export.");
    EXPECT_EQ(tests::failure([&] { (void)MidiDeliveryService::plan(song, 2, 2, -1); }),
              "Select a part to export.");
    EXPECT_EQ(tests::failure([&] { (void)MidiDeliveryService::plan(song, 3, -1, 2); }),
              "Select a section to export.");

    // Format 1 reads neither index, so out-of-range values pass.
    EXPECT_EQ(MidiDeliveryService::plan(song, 1, 7, 7)->kind, 1) << "unused indices are ignored";
    EXPECT_EQ(MidiDeliveryService::plan(song, 2, 1, -1)->selection.trackIndex, 1);
    // The anchored section gives 7,680 to 7,680 + 3,840 = 11,520.
    const auto at = MidiDeliveryService::plan(song, 3, -1, 0)->selection;
    EXPECT_EQ(at.fromTick, 7680);
    EXPECT_EQ(at.toTick, 11520);
    EXPECT_FALSE(at.rebase);
    // Section "second" starts at bar 2 and is 2 bars long, giving 2 × 3,840 = 7,680 to 4 × 3,840 =
    // 15,360. Format 4 is the rebasing form of format 3.
    const auto rebased = MidiDeliveryService::plan(song, 4, -1, 1)->selection;
    EXPECT_EQ(rebased.fromTick, 7680);
    EXPECT_EQ(rebased.toTick, 15360);
    EXPECT_TRUE(rebased.rebase);
}

TEST_F(MidiDeliveryServiceTest, RefusesWhatCannotBeStaged)
{
    tests::TemporaryDirectory folder;
    const auto service = fixedWriter();
    const auto messageFor =
        [&](const std::filesystem::path& destination, const std::string& identifier, std::int32_t kind = 0)
    {
        const auto result = service.prepare(filePlan(kind), destination, identifier, {}, {});
        EXPECT_EQ(result.delivery, nullptr);
        return result.message;
    };
    // The underscore makes "ab_c" refused. An empty identifier and one of 129 characters get the
    // "unique" message, while 128 characters pass below.
    EXPECT_EQ(messageFor(folder / "Song.mid", "ab_c"), "Choose a filename-safe MIDI delivery identifier.");
    EXPECT_EQ(messageFor(folder / "Song.mid", ""), "Choose a unique MIDI delivery identifier.");
    EXPECT_EQ(messageFor(folder / "Song.mid", std::string(129, 'a')),
              "Choose a unique MIDI delivery identifier.");
    EXPECT_EQ(messageFor(folder / "Song.json", "id"), "Use a .mid or .midi file name, not .json.");
    EXPECT_EQ(messageFor(folder / "missing" / "Song.mid", "id"), "Choose an existing MIDI export directory.");
    // A path ending in a separator has no file name.
    EXPECT_EQ(messageFor(folder.path() / "", "id"), "Choose a valid MIDI destination.");
    std::filesystem::create_directory(folder / "Folder.mid");
    EXPECT_EQ(messageFor(folder / "Folder.mid", "id"),
              "MIDI or companion JSON destination is not a regular file.");
    tests::writeTestFile(folder / "Stems", "a file");
    // For stems, the target is a folder, and here "Stems" is a plain file.
    EXPECT_EQ(messageFor(folder / "Stems", "id", 1),
              "Choose a new or empty folder for MIDI stems. Existing files were left unchanged.");
    // None of the refusals created a staging folder or any other entry.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "Folder.mid", "Stems" }))
        << "nothing staged";

    const MidiDeliveryResult ok =
        service.prepare(filePlan(), folder / "Song.mid", std::string(128, 'a'), {}, {});
    EXPECT_EQ(ok.status, MidiDeliveryStatus::prepared) << ok.message;

    // This is the exact staging name prepare would use for identifier "left". An existing one is
    // reported as a failure and its contents are left alone.
    std::filesystem::create_directory(folder / ".Song.mid.left.partial");
    tests::writeTestFile(folder / ".Song.mid.left.partial" / "old", "old");
    const auto left = service.prepare(filePlan(), folder / "Song.mid", "left", {}, {});
    EXPECT_EQ(left.status, MidiDeliveryStatus::failed);
    EXPECT_EQ(left.message, "A MIDI staging directory already exists; it was left unchanged.");
    EXPECT_EQ(tests::readTestFile(folder / ".Song.mid.left.partial" / "old"), "old");
}

TEST_F(MidiDeliveryServiceTest, ACancelledPrepareLeavesNothing)
{
    tests::TemporaryDirectory folder;
    int calls = 0;
    std::vector<double> progress;
    // The cancel check returns true on its second call, after progress reported 0.1 once, and
    // cancelling removes everything staged.
    const auto result = fixedWriter().prepare(
        filePlan(), folder / "Song.mid", "cancel", [&] { return ++calls == 2; },
        [&](double fraction) { progress.push_back(fraction); });
    EXPECT_EQ(result.status, MidiDeliveryStatus::cancelled);
    EXPECT_EQ(result.message, "MIDI export cancelled.");
    EXPECT_EQ(progress, std::vector<double> { 0.1 });
    EXPECT_TRUE(namesIn(folder.path()).empty());

    const auto noPlan = fixedWriter().prepare(nullptr, folder / "Song.mid", "x", {}, {});
    EXPECT_EQ(noPlan.message, "Capture an existing MIDI source before exporting.");
    // Kind 3 is a valid plan format but not one prepare delivers; only files (0) and stems (1) are
    // accepted here.
    auto stems = filePlan(3);
    EXPECT_EQ(fixedWriter().prepare(stems, folder / "Song.mid", "x", {}, {}).message,
              "Choose MIDI files or MIDI stems.");
}

TEST_F(MidiDeliveryServiceTest, PublishesOverExistingFilesAndDropsThemOnRelease)
{
    tests::TemporaryDirectory folder;
    tests::writeTestFile(folder / "song.mid", "old mid");
    tests::writeTestFile(folder / "song.json", "old json");
    // Prepare only stages, so the old files stay visible until publish.
    auto delivery = prepared(fixedWriter(), folder / "song.mid");
    ASSERT_NE(delivery, nullptr);
    EXPECT_EQ(tests::readTestFile(folder / "song.mid"), "old mid") << "preparing changes nothing visible";
    delivery->publish();
    EXPECT_EQ(tests::readTestFile(folder / "song.mid"), "new mid");
    EXPECT_EQ(tests::readTestFile(folder / "song.json"), "new json");
    EXPECT_EQ(tests::failure([&] { delivery->publish(); }), "MIDI delivery was already published.");
    // The old files sit in staging, .previous-0 for the MIDI file and .previous-1 for the
    // companion.
    EXPECT_EQ(namesIn(delivery->stagingDirectory()),
              (std::vector<std::string> { ".previous-0", ".previous-1" }));
    // umask can only be read by setting it, so it is set and then restored at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat status
    {
    };
    ASSERT_EQ(::stat((folder / "song.mid").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << "the user's normal mode, not a private one";
    // Releasing the delivery deletes the staging folder together with the backups, leaving only
    // the published pair.
    delivery.reset();
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "song.json", "song.mid" }));
}

TEST_F(MidiDeliveryServiceTest, RefusesToPublishOverADestinationThatChanged)
{
    tests::TemporaryDirectory folder;
    tests::writeTestFile(folder / "song.mid", "old mid");
    tests::writeTestFile(folder / "song.json", "old json");
    auto delivery = prepared(fixedWriter(), folder / "song.mid");
    // Another program writes the same bytes again: only the modification time tells. It is set
    // past the one seen while preparing, which a clock too coarse to have moved would not do.
    const auto seen = std::filesystem::last_write_time(folder / "song.json");
    tests::writeTestFile(folder / "song.json", "old json");
    std::filesystem::last_write_time(folder / "song.json", seen + std::chrono::seconds(1));
    // Identical bytes with a later modification time still count as a change, so both old files
    // stay in place.
    EXPECT_EQ(tests::failure([&] { delivery->publish(); }),
              "A MIDI or companion destination changed while exporting; existing files were left unchanged.");
    EXPECT_EQ(tests::readTestFile(folder / "song.mid"), "old mid");
    EXPECT_EQ(tests::readTestFile(folder / "song.json"), "old json");
}

TEST_F(MidiDeliveryServiceTest, RollsBackWhenAnInstallFails)
{
    tests::TemporaryDirectory folder;
    tests::FileFaultScope faults;
    tests::writeTestFile(folder / "song.mid", "old mid");
    tests::writeTestFile(folder / "song.json", "old json");
    auto delivery = prepared(fixedWriter(), folder / "song.mid");
    // Renames: both backups, the MIDI file's install, then the manifest's install fails.
    platform::detail::armFileFault(platform::FileFault::rename, 4, EIO);
    try
    {
        delivery->publish();
        ADD_FAILURE() << "published";
    }
    catch (const std::system_error& error)
    {
        EXPECT_EQ(error.code().value(), EIO);
        EXPECT_EQ(std::string(error.what()).rfind("Publish MIDI delivery", 0), 0U);
    }
    EXPECT_EQ(tests::readTestFile(folder / "song.mid"), "old mid");
    EXPECT_EQ(tests::readTestFile(folder / "song.json"), "old json");
    const auto staging = delivery->stagingDirectory();
    delivery.reset();
    // Release removes staging even after a failed publish.
    EXPECT_FALSE(std::filesystem::exists(staging));
}

TEST_F(MidiDeliveryServiceTest, PublishesStemsIntoANewOrEmptyFolder)
{
    tests::TemporaryDirectory folder;
    // A folder that does not exist yet is created by publish.
    auto fresh = prepared(fixedWriter(), folder / "Stems", 1);
    fresh->publish();
    EXPECT_EQ(namesIn(folder / "Stems"), std::vector<std::string> { "01_Bass.mid" });
    fresh.reset();

    std::filesystem::create_directory(folder / "Empty");
    auto intoEmpty = prepared(fixedWriter(), folder / "Empty", 1);
    intoEmpty->publish();
    intoEmpty.reset();
    EXPECT_EQ(namesIn(folder / "Empty"), std::vector<std::string> { "01_Bass.mid" });
    // Publishing into an empty folder backs nothing up beside it.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "Empty", "Stems" })) << "no .previous left";

    std::filesystem::create_directory(folder / "Filled");
    auto filled = prepared(fixedWriter(), folder / "Filled", 1);
    // A file that appears after prepare makes the folder no longer empty, so publish fails and
    // leaves the late file alone.
    tests::writeTestFile(folder / "Filled" / "late.txt", "late");
    EXPECT_NE(tests::failure([&] { filled->publish(); }), "accepted");
    EXPECT_EQ(namesIn(folder / "Filled"), std::vector<std::string> { "late.txt" });
}

TEST_F(MidiDeliveryServiceTest, TheStandardWritersFillTheStaging)
{
    tests::TemporaryDirectory folder;
    // A default-constructed service uses the standard writers.
    const MidiDeliveryService service;
    Song song = test::deliverableSong({ test::midiTrack("Bass", 1, { test::exportNote(0, 480, 40) }) });
    auto file = service.prepare(MidiDeliveryService::plan(song, 0, -1, -1), folder / "Song.mid", "a", {}, {});
    ASSERT_EQ(file.status, MidiDeliveryStatus::prepared) << file.message;
    file.delivery->publish();
    // "MThd" is the Standard MIDI File header, and the companion is a JSON object.
    EXPECT_EQ(tests::readTestFile(folder / "Song.mid").substr(0, 4), "MThd");
    EXPECT_EQ(tests::readTestFile(folder / "Song.json").substr(0, 1), "{");
    auto stems = service.prepare(MidiDeliveryService::plan(song, 1, -1, -1), folder / "Stems", "b", {}, {});
    ASSERT_EQ(stems.status, MidiDeliveryStatus::prepared) << stems.message;
    stems.delivery->publish();
    // Stems also get a JSON per track and an arrangement.json.
    EXPECT_EQ(namesIn(folder / "Stems"),
              (std::vector<std::string> { "01_Bass.json", "01_Bass.mid", "arrangement.json" }));
}

// A publication killed at any point leaves every old file whole at its place or aside in the
// staging folder, and every new file whole.
TEST_F(MidiDeliveryServiceTest, AKilledPublicationNeverTearsOrLosesAFile)
{
    tests::TemporaryDirectory folder;
    const auto mid = folder / "song.mid";
    const auto json = folder / "song.json";
    tests::writeTestFile(mid, "mid 0");
    tests::writeTestFile(json, "json 0");
    // Each child publishes once; each kill lands at a random point of that publication (the
    // first, whose length is not known yet, just after it). The rounds go on until the kills cut
    // many publications: at least 200, at most 600 whatever the machine's load.
    std::mt19937 random(11);
    tests::StepDurations durations;
    tests::KillTally tally({ "publish" });
    // The loop runs at least 200 rounds, then continues, up to 600, until the "publish" step has
    // at least 50 kills.
    for (int round = 1; round <= 600 && (round <= 200 || !tally.everyStepAtLeast(50)); ++round)
    {
        // Read each round because the previous round may have left either the new content or
        // restored old content.
        const std::string oldMid = tests::readTestFile(mid);
        const std::string oldJson = tests::readTestFile(json);
        const std::string newMid = "mid " + std::to_string(round);
        const std::string newJson = "json " + std::to_string(round);
        const std::string identifier = "kill-" + std::to_string(round);
        tests::ChildProgress progress;
        ASSERT_TRUE(progress.valid());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            progress.becomeChild();
            auto result = fixedWriter(newMid, newJson).prepare(filePlan(), mid, identifier, {}, {});
            // Exit codes 3 and 4 separate a failed prepare from a failed publish.
            if (result.status != MidiDeliveryStatus::prepared)
                ::_exit(3);
            try
            {
                tests::reportProgress("publish");
                result.delivery->publish();
                tests::reportProgress("published");
            }
            catch (...)
            {
                ::_exit(4);
            }
            // After publishing, the child waits here, so it is still alive when the kill comes,
            // even if the kill lands after the whole publication.
            for (;;)
                ::pause();
        }
        progress.becomeParent();
        const tests::KilledChild killed = progress.killAt(child, tally.choose(random, 1), durations);
        ASSERT_TRUE(killed.killed) << killed.problem << " in round " << round;
        tally.add(killed.step);

        // This is the same naming prepare uses: "." + file name + "." + identifier + ".partial".
        const auto staging = folder / (".song.mid." + identifier + ".partial");
        // A file with the new content is fine, and any backup next to it must hold the old content
        // whole. A file with anything else must hold the old content, never a torn mix. A missing
        // file must have a whole backup in staging.
        const auto check = [&](const std::filesystem::path& path, const std::string& before,
                               const std::string& after, const char* backup)
        {
            const bool inPlace = std::filesystem::exists(path);
            const std::string now = inPlace ? tests::readTestFile(path) : std::string();
            if (inPlace && now == after)
            {
                if (std::filesystem::exists(staging / backup))
                {
                    EXPECT_EQ(tests::readTestFile(staging / backup), before) << "round " << round;
                }
                return;
            }
            if (inPlace)
            {
                EXPECT_EQ(now, before) << "round " << round;
                return;
            }
            ASSERT_TRUE(std::filesystem::exists(staging / backup)) << "round " << round << ": lost " << path;
            EXPECT_EQ(tests::readTestFile(staging / backup), before) << "round " << round;
            // The user's file is restored for the next round.
            std::filesystem::rename(staging / backup, path);
        };
        check(mid, oldMid, newMid, ".previous-0");
        check(json, oldJson, newJson, ".previous-1");
        // The killed child never released its delivery, so its staging folder is removed here.
        std::filesystem::remove_all(staging);
    }
    // Not asserted, but shown for whoever reads the log.
    std::printf("kills landed in: %s\n", tally.summary().c_str());
    // This assertion fails when 600 rounds were not enough to put 50 kills inside the publication.
    EXPECT_TRUE(tally.everyStepAtLeast(50)) << tally.summary();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
