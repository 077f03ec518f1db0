#include "platform/FileOperations.h"
#include "recording/RecordingStateLoad.h"
#include "recording/RecordingStatePublication.h"

#include "RecordingStateFolderFixture.h"
#include "support/SelfChild.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

constexpr const char* childVariable = "QUILLVANE_PUBLICATION_CHILD";

Song songWithExtraTrack()
{
    Song song = testing::recordingBaseSong();
    song.tracks.push_back(testing::plainTrack("track-x", 0));
    return song;
}

// The child's work: publish a new generation for the other of two bases, commit that base by
// rename and confirm, over and over, until the parent kills it. It exits only on a failure.
[[noreturn]] void publishUntilKilled(const fs::path& project)
{
    try
    {
        const testing::ScopedProjectCheckRules rules;
        const Song songs[] = { testing::recordingBaseSong(), songWithExtraTrack() };
        const auto pid = static_cast<std::uint64_t>(::getpid());
        for (std::uint64_t round = 0;; ++round)
        {
            tests::reportProgress("load");
            const RecordingStateLoad load = loadRecordingState(project, {});
            if (load.status != RecordingStateLoadStatus::loaded)
                throw std::runtime_error("the pair on disk does not load: " + load.message);
            fs::path candidate;
            for (const Song& song : songs)
            {
                candidate = project.parent_path() /
                            ("candidate-" + std::to_string(pid) + "-" + std::to_string(round) + ".plvp");
                fs::remove_all(candidate);
                saveProjectPackage(song, candidate);
                if (testing::fileSha256(candidate / "Project.plv") != load.projectSha256)
                    break;
            }
            PreparedRecordingStateRequest request;
            request.targetPath = project;
            request.candidatePath = candidate;
            request.state = *load.state;
            request.state.generationId = testing::uuid(pid * 1'000'000 + round);
            std::uint64_t serial = 0;
            for (const auto& entry : load.index->states)
                serial = std::max(serial, entry.serial);
            request.state.serial = serial + 1;
            request.state.baseSha256 = testing::fileSha256(candidate / "Project.plv");
            request.previousBaseSha256 = load.projectSha256;
            request.expectedIndexSha256 = load.indexSha256;
            tests::reportProgress("prepare");
            auto prepared = prepareRecordingState(request, {});
            tests::reportProgress("publish");
            publishRecordingState(*prepared);
            tests::reportProgress("commit");
            verifyRecordingBaseCommit(*prepared);
            if (platform::renameReplacing(candidate / "Project.plv", project / "Project.plv") != 0)
                throw std::runtime_error("base commit failed");
            tests::reportProgress("confirm");
            confirmRecordingPublication(*prepared);
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "publication child failed: %s\n", error.what());
    }
    std::_Exit(3);
}

// Turns this test program into the child when it is started as one.
[[maybe_unused]] ::testing::Environment* const childRole =
    tests::runAsChildWhenSet(childVariable, [](const char* value) { publishUntilKilled(value); });

using testing::RecordingStateFolderTest;

TEST_F(RecordingStateFolderTest, AKilledPublicationAlwaysLeavesAPairThatLoads)
{
    tests::SelfChildProgram children(childVariable, project.string(),
                                     "RecordingStateFolderTest.AKilledPublicationAlwaysLeavesAPairThatLoads");

    // Each kill lands at a random point of a step the child reported, in its first or second
    // round. The kills go on until every step was cut often enough and the kills left many
    // generations (so they landed while publications were under way, not only before the first
    // one): at most 1,000 kills, whatever the machine's load.
    std::mt19937 random(61);
    tests::StepDurations durations;
    tests::KillTally tally({ "load", "prepare", "publish", "commit", "confirm" });
    std::set<std::string> generationsSeen;
    int kills = 0;
    for (; kills < 1000 && (!tally.everyStepAtLeast(20) || generationsSeen.size() <= 10); ++kills)
    {
        tests::ChildProgress progress;
        ASSERT_TRUE(progress.valid());
        const pid_t child = children.start(progress);
        ASSERT_GE(child, 0);
        const tests::KilledChild killed = progress.killAt(child, tally.choose(random), durations);
        ASSERT_TRUE(killed.killed) << killed.problem << " at kill " << kills;
        tally.add(killed.step);

        const RecordingStateLoad load = loadRecordingState(project, {});
        ASSERT_EQ(load.status, RecordingStateLoadStatus::loaded)
            << "after kill " << kills << " in " << killed.step << ": " << load.message;
        generationsSeen.insert(load.state->generationId);
    }
    // Not asserted, but shown for whoever reads the log.
    std::printf("%d kills, landed in: %s\n", kills, tally.summary().c_str());
    EXPECT_TRUE(tally.everyStepAtLeast(20)) << tally.summary();
    EXPECT_GT(generationsSeen.size(), 10u) << "after " << kills << " kills";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
