#include "persistence/RecoveryCheckpoints.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryReconciliation.h"
#include "persistence/RecoveryRetention.h"
#include "project/packages/ProjectPackageReader.h"
#include "recording/RecordingProjectLoad.h"

#include "RecoveryPackageFixture.h"
#include "recording/RecordingSessionFixture.h"
#include "support/SelfChild.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

constexpr const char* childVariable = "QUILLVANE_FRESH_RECOVERY_CHILD";

using testing::songIndex;
using testing::songOf;

// Writes `song` with the takes of `parts` at the path it is given.
RecoveryWriter takesWriter(const testing::RecordingSessionParts& parts)
{
    return [&parts](const Song& song, const fs::path& path)
    {
        RecordingSavePlan plan;
        plan.song = std::make_shared<const Song>(song);
        plan.session = parts.session(parts.state);
        plan.main = testing::newTarget(path, 100);
        const RecordingSaveResult saved = saveRecordingProject(plan, {});
        if (saved.status != 0)
            throw std::runtime_error(saved.message);
    };
}

// The child's work: fresh recoveries of the two songs in turn, with a history checkpoint every
// fifth time, until the parent kills it. It exits only on a failure.
[[noreturn]] void writeUntilKilled(const fs::path& target)
{
    try
    {
        const testing::ScopedProjectCheckRules rules;
        const auto pid = static_cast<std::uint64_t>(::getpid());
        const fs::path own = target.parent_path().parent_path() / ("child-" + std::to_string(pid));
        fs::create_directory(own);
        const testing::RecordingSessionParts parts(own);
        const RecoveryWriter writer = takesWriter(parts);
        const fs::path history = target.parent_path() / "Project History";
        // Each write replaces the song the target holds with the other one.
        const int first = 1 - songIndex(readProject(target));
        for (std::uint64_t round = 0;; ++round)
        {
            tests::reportProgress("write");
            writeFreshRecovery(songOf(static_cast<int>((first + round) % 2)), target, writer);
            if (round % 5 == 4)
            {
                tests::reportProgress("checkpoint");
                fs::create_directories(history);
                (void)checkpointRecoveryPackage(target, history / ("cp-" + std::to_string(pid) + "-" +
                                                                   std::to_string(round) + "-recovery.plvp"));
            }
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "fresh recovery child failed: %s\n", error.what());
    }
    std::_Exit(3);
}

// Turns this test program into the child when it is started as one.
[[maybe_unused]] ::testing::Environment* const childRole =
    tests::runAsChildWhenSet(childVariable, [](const char* value) { writeUntilKilled(value); });

using RecoveryKillTest = testing::RecoveryPackageTest;

TEST_F(RecoveryKillTest, AKilledRecoveryWriterNeverLeavesLessThanOneWholePackage)
{
    fs::create_directory(root / "work");
    fs::create_directory(root / "workspace");
    fs::create_directory(root / "recovery");
    const testing::RecordingSessionParts parts(root / "work");
    const fs::path target = root / "recovery" / "Recovery.plvp";
    const fs::path history = root / "recovery" / "Project History";
    writeFreshRecovery(songOf(0), target, takesWriter(parts));

    tests::SelfChildProgram children(
        childVariable, target.string(),
        "RecoveryKillTest.AKilledRecoveryWriterNeverLeavesLessThanOneWholePackage");

    // Each kill lands at a random point of the first time the child reports the chosen step (so
    // a kill in a step that comes only every few rounds lets the rounds before it finish). The
    // kills go on until both steps were cut often enough and each song was left behind many
    // times (so the kills landed while writes were under way, not only before the first one): at
    // most 1,000 kills, whatever the machine's load.
    std::mt19937 random(65);
    tests::StepDurations durations;
    tests::KillTally tally({ "write", "checkpoint" });
    int songsSeen[2] = { 0, 0 };
    std::size_t kept = 0;
    int kills = 0;
    for (; kills < 1000 && (!tally.everyStepAtLeast(20) || songsSeen[0] <= 10 || songsSeen[1] <= 10); ++kills)
    {
        tests::ChildProgress progress;
        ASSERT_TRUE(progress.valid());
        const pid_t child = children.start(progress);
        ASSERT_GE(child, 0);
        const tests::KilledChild killed = progress.killAt(child, tally.choose(random, 1), durations);
        ASSERT_TRUE(killed.killed) << killed.problem << " at kill " << kills;
        tally.add(killed.step);

        (void)reconcileRecoveryDirectories(target, std::nullopt);
        const RecordingProjectLoadResult loaded = loadRecordingProject(target, root / "workspace", {});
        ASSERT_EQ(loaded.recordingStatus, 1) << "after kill " << kills << ": " << loaded.message;
        ASSERT_NE(loaded.session, nullptr);
        const int n = songIndex(*loaded.song);
        EXPECT_EQ(*loaded.song, songOf(n)) << "after kill " << kills;
        EXPECT_EQ(loaded.session->resources->audioOriginals.size(), parts.state.audioSources.size());
        songsSeen[n] += 1;
        kept = listPrivateRecoveryDirectories(history).size();
    }
    // Every managed history checkpoint opens whole: with its takes, or (a package recovered from a
    // write cut short before its takes were written) with none, never with broken ones.
    for (const auto& entry : listManagedHistory(history))
    {
        const RecordingProjectLoadResult loaded =
            loadRecordingProject(entry.archivePath, root / "workspace", {});
        EXPECT_TRUE(loaded.recordingStatus == 0 || loaded.recordingStatus == 1)
            << entry.archivePath << ": " << loaded.message;
    }
    // Not asserted, but shown for whoever reads the log.
    std::printf("%d kills, landed in: %s\n", kills, tally.summary().c_str());
    EXPECT_TRUE(tally.everyStepAtLeast(20)) << tally.summary();
    EXPECT_GT(songsSeen[0], 10);
    EXPECT_GT(songsSeen[1], 10);
    std::printf("private recovery directories kept for review: %zu\n", kept);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage
