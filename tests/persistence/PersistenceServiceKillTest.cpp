#include "persistence/PersistenceService.h"

#include "persistence/ProjectFileVersion.h"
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

namespace quillvane
{
namespace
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
        tests::writeTestFile(own / "started", "");
        for (std::uint64_t round = 0;; ++round)
        {
            const auto song = std::make_shared<const Song>(songOf(static_cast<int>((first + round) % 2)));
            const auto saved = service.save(song, takesContext(song, parts), project, version);
            if (saved.status != PersistenceService::Status::completed)
                throw std::runtime_error(saved.message);
            version = saved.fileVersion;
            service.scheduleRecovery(song, takesContext(song, parts), workspace / "Recovery.plvp", {});
            if (round % 4 == 3)
                service.waitUntilIdle(false);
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

    std::mt19937 random(66);
    std::uniform_int_distribution<int> delayMicroseconds(0, 200'000);
    int songsSeen[2] = { 0, 0 };
    for (int kill = 0; kill < 300; ++kill)
    {
        const pid_t child = children.start();
        ASSERT_GE(child, 0);
        ASSERT_TRUE(tests::killChildAfter(child, root / ("child-" + std::to_string(child)) / "started",
                                          delayMicroseconds(random)))
            << "the child stopped on its own at kill " << kill;

        const RecordingProjectLoadResult opened = loadRecordingProject(project, workspace, {});
        ASSERT_EQ(opened.recordingStatus, 1) << "after kill " << kill << ": " << opened.message;
        const int n = songIndex(*opened.song);
        EXPECT_EQ(*opened.song, songOf(n)) << "after kill " << kill;
        songsSeen[n] += 1;

        {
            PersistenceService service(serviceOptions(workspace));
            service.inspectRecoveryStorage(recovery, {});
            service.waitUntilIdle(false);
        }
        const RecordingProjectLoadResult recovered = loadRecordingProject(recovery, workspace, {});
        ASSERT_EQ(recovered.recordingStatus, 1) << "after kill " << kill << ": " << recovered.message;
        EXPECT_EQ(*recovered.song, songOf(songIndex(*recovered.song))) << "after kill " << kill;
    }
    EXPECT_GT(songsSeen[0], 10);
    EXPECT_GT(songsSeen[1], 10);
}

} // namespace
} // namespace quillvane
