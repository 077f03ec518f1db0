#include "platform/FileOperations.h"
#include "recording/RecordingStateLoad.h"
#include "recording/RecordingStatePublication.h"

#include "RecordingStateFolderFixture.h"
#include "support/SelfChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace quillvane
{
namespace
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
            auto prepared = prepareRecordingState(request, {});
            publishRecordingState(*prepared);
            verifyRecordingBaseCommit(*prepared);
            if (platform::renameReplacing(candidate / "Project.plv", project / "Project.plv") != 0)
                throw std::runtime_error("base commit failed");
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

    std::mt19937 random(61);
    std::uniform_int_distribution<int> delayMicroseconds(0, 150'000);
    std::set<std::string> generationsSeen;
    for (int kill = 0; kill < 300; ++kill)
    {
        const pid_t child = children.start();
        ASSERT_GE(child, 0);
        ASSERT_TRUE(tests::killChildAfter(child, std::filesystem::path(), delayMicroseconds(random)))
            << "the child stopped on its own at kill " << kill;

        const RecordingStateLoad load = loadRecordingState(project, {});
        ASSERT_EQ(load.status, RecordingStateLoadStatus::loaded)
            << "after kill " << kill << ": " << load.message;
        generationsSeen.insert(load.state->generationId);
    }
    // The kills landed while publications were under way, not only before the first one.
    EXPECT_GT(generationsSeen.size(), 10u);
}

} // namespace
} // namespace quillvane
