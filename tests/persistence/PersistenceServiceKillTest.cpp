#include "persistence/PersistenceService.h"

#include "persistence/ProjectFileVersion.h"
#include "project/packages/ProjectPackageReader.h"
#include "recording/RecordingProjectLoad.h"

#include "RecoveryPackageFixture.h"
#include "recording/RecordingSessionFixture.h"
#include "support/SelfChild.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

constexpr const char* childVariable = "QUILLVANE_PERSISTENCE_SERVICE_CHILD";

using testing::songIndex;
using testing::songOf;

PersistenceService::Options serviceOptions(const fs::path& workspace)
{
    PersistenceService::Options options;
    options.recoveryDelay = 0;
    options.completionDispatcher = [](std::function<void()>) {};
    options.unplacedTakesDirectory = workspace / "Unplaced Takes";
    options.prepareStorage = [workspace] { fs::create_directories(workspace); };
    return options;
}

EditContext takesContext(const std::shared_ptr<const Song>& song, const testing::RecordingSessionParts& parts)
{
    EditContext context;
    context.identity = 1;
    context.snapshot = song;
    context.recordings = parts.session(parts.state);
    return context;
}

// The child's work: saves of the two songs with takes in turn, each followed by a recovery,
// until the parent kills it. It exits only on a failure.
[[noreturn]] void saveUntilKilled(const fs::path& project)
{
    try
    {
        const testing::ScopedProjectCheckRules rules;
        const auto pid = static_cast<std::uint64_t>(::getpid());
        const fs::path own = project.parent_path() / ("child-" + std::to_string(pid));
        fs::create_directory(own);
        const testing::RecordingSessionParts parts(own);
        const fs::path workspace = project.parent_path() / "workspace";
        PersistenceService service(serviceOptions(workspace));
        std::optional<PersistenceService::FileVersion> version = inspectProjectFileVersion(project);
        const int first = 1 - songIndex(readProject(project));
        for (std::uint64_t round = 0;; ++round)
        {
            const auto song = std::make_shared<const Song>(songOf(static_cast<int>((first + round) % 2)));
            tests::reportProgress("save");
            const auto saved = service.save(song, takesContext(song, parts), project, version);
            if (saved.status != PersistenceService::Status::completed)
                throw std::runtime_error(saved.message);
            version = saved.fileVersion;
            service.scheduleRecovery(song, takesContext(song, parts), workspace / "Recovery.plvp", {});
            if (round % 4 == 3)
            {
                // The recovery is written now, on the service's worker.
                tests::reportProgress("recovery");
                service.waitUntilIdle(false);
            }
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "persistence child failed: %s\n", error.what());
    }
    std::_Exit(3);
}

// Turns this test program into the child when it is started as one.
[[maybe_unused]] ::testing::Environment* const childRole =
    tests::runAsChildWhenSet(childVariable, [](const char* value) { saveUntilKilled(value); });

using PersistenceServiceKillTest = testing::RecoveryPackageTest;

TEST_F(PersistenceServiceKillTest, AKilledServiceLeavesOneWholeProjectAndOneWholeRecovery)
{
    fs::create_directory(root / "work");
    const testing::RecordingSessionParts parts(root / "work");
    const fs::path project = root / "Song.plvp";
    const fs::path workspace = root / "workspace";
    const fs::path recovery = workspace / "Recovery.plvp";
    {
        PersistenceService service(serviceOptions(workspace));
        const auto song = std::make_shared<const Song>(songOf(0));
        ASSERT_EQ(service.save(song, takesContext(song, parts), project).status,
                  PersistenceService::Status::completed);
        service.scheduleRecovery(song, takesContext(song, parts), recovery, {});
        service.waitUntilIdle(false);
    }

    tests::SelfChildProgram children(
        childVariable, project.string(),
        "PersistenceServiceKillTest.AKilledServiceLeavesOneWholeProjectAndOneWholeRecovery");

    // Each kill lands at a random point of the first time the child reports the chosen step (so
    // a kill in a step that comes only every few rounds lets the rounds before it finish). The
    // kills go on until both steps were cut often enough and each song was left behind many
    // times (so the kills landed while saves were under way, not only before the first one): at
    // most 1,000 kills, whatever the machine's load.
    std::mt19937 random(66);
    tests::StepDurations durations;
    tests::KillTally tally({ "save", "recovery" });
    int songsSeen[2] = { 0, 0 };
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

        const RecordingProjectLoadResult opened = loadRecordingProject(project, workspace, {});
        ASSERT_EQ(opened.recordingStatus, 1) << "after kill " << kills << ": " << opened.message;
        const int n = songIndex(*opened.song);
        EXPECT_EQ(*opened.song, songOf(n)) << "after kill " << kills;
        songsSeen[n] += 1;

        {
            PersistenceService service(serviceOptions(workspace));
            service.inspectRecoveryStorage(recovery, {});
            service.waitUntilIdle(false);
        }
        const RecordingProjectLoadResult recovered = loadRecordingProject(recovery, workspace, {});
        ASSERT_EQ(recovered.recordingStatus, 1) << "after kill " << kills << ": " << recovered.message;
        EXPECT_EQ(*recovered.song, songOf(songIndex(*recovered.song))) << "after kill " << kills;
    }
    // Not asserted, but shown for whoever reads the log.
    std::printf("%d kills, landed in: %s\n", kills, tally.summary().c_str());
    EXPECT_TRUE(tally.everyStepAtLeast(20)) << tally.summary();
    EXPECT_GT(songsSeen[0], 10);
    EXPECT_GT(songsSeen[1], 10);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
