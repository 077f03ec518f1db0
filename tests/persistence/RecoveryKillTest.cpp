#include "persistence/RecoveryCheckpoints.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryReconciliation.h"
#include "persistence/RecoveryRetention.h"
#include "project/packages/ProjectPackageReader.h"
#include "recording/RecordingProjectLoad.h"

#include "RecoveryPackageFixture.h"
#include "recording/RecordingSessionFixture.h"
#include "support/SelfChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace quillvane::recovery_storage
{
namespace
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
        tests::writeTestFile(own / "started", "");
        for (std::uint64_t round = 0;; ++round)
        {
            writeFreshRecovery(songOf(static_cast<int>((first + round) % 2)), target, writer);
            if (round % 5 == 4)
            {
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

    std::mt19937 random(65);
    std::uniform_int_distribution<int> delayMicroseconds(0, 250'000);
    int songsSeen[2] = { 0, 0 };
    std::size_t kept = 0;
    for (int kill = 0; kill < 300; ++kill)
    {
        const pid_t child = children.start();
        ASSERT_GE(child, 0);
        ASSERT_TRUE(tests::killChildAfter(child, root / ("child-" + std::to_string(child)) / "started",
                                          delayMicroseconds(random)))
            << "the child stopped on its own at kill " << kill;

        (void)reconcileRecoveryDirectories(target, std::nullopt);
        const RecordingProjectLoadResult loaded = loadRecordingProject(target, root / "workspace", {});
        ASSERT_EQ(loaded.recordingStatus, 1) << "after kill " << kill << ": " << loaded.message;
        ASSERT_NE(loaded.session, nullptr);
        const int n = songIndex(*loaded.song);
        EXPECT_EQ(*loaded.song, songOf(n)) << "after kill " << kill;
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
    // The kills landed while writes were under way, not only before the first one.
    EXPECT_GT(songsSeen[0], 10);
    EXPECT_GT(songsSeen[1], 10);
    std::printf("private recovery directories kept for review: %zu\n", kept);
}

} // namespace
} // namespace quillvane::recovery_storage
