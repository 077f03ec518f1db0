#include "document/folders/WorkspaceFolders.h"
#include "platform/Sha256.h"

#include "document/support/SessionTestSongs.h"
#include "support/ChildProgress.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

const std::string folderId = "6b1d7e2a-1111-4222-8333-444455556666";

// The folders saved for a version of the music name that version, so a loaded state shows
// whether it belongs to the music it was loaded with.
std::shared_ptr<const TrackFolderState> foldersFor(const std::string& musicSha256, unsigned generation)
{
    TrackFolderState state;
    state.roots = { { TrackFolderChildKind::track, "t3" }, { TrackFolderChildKind::folder, folderId } };
    state.folders = { { folderId,
                        "music " + musicSha256 + " generation " + std::to_string(generation),
                        { { TrackFolderChildKind::track, "t1" }, { TrackFolderChildKind::track, "t2" } } } };
    return std::make_shared<const TrackFolderState>(std::move(state));
}

// As the project writer does it: a flushed private sibling renamed over the file.
void replaceMusic(const fs::path& project, const std::string& content)
{
    const fs::path staging = project.string() + ".next";
    const int descriptor = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 ||
        ::write(descriptor, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fsync(descriptor) != 0 || ::close(descriptor) != 0)
        throw std::runtime_error("cannot stage the music");
    fs::rename(staging, project);
}

// The project save as the recording storage runs it, forever: folders for the new music
// first, then the music, then confirmation and pruning. Every other save keeps the music, so
// one base is also saved again and again.
[[noreturn]] void saveForever(const fs::path& project, const Song& song, unsigned firstGeneration)
{
    try
    {
        for (unsigned generation = firstGeneration;; ++generation)
        {
            const std::string before = platform::sha256Hex(tests::readTestFile(project));
            std::string content = tests::readTestFile(project);
            if (generation % 2 == 0)
                content = "QUILLVANE_PROJECT 14\ngeneration " + std::to_string(generation) + "\nEND\n";
            const std::string music = platform::sha256Hex(content);
            const auto state = foldersFor(music, generation);
            tests::reportProgress("folders");
            const auto digest =
                saveWorkspaceFolders(project, song, state, music, workspaceFoldersDigest(project, {}), {});
            if (music != before)
            {
                tests::reportProgress("music");
                replaceMusic(project, content);
            }
            tests::reportProgress("confirm");
            const auto confirmed = loadWorkspaceFolders(project, song, music, {});
            if (confirmed.status != WorkspaceFoldersLoad::applied || confirmed.digest != digest ||
                *confirmed.folders != *state)
                ::_exit(4);
            tests::reportProgress("prune");
            pruneFolderRecovery(project, music, before, {});
        }
    }
    catch (const std::exception& error)
    {
        tests::writeTestFile(project.parent_path() / "child-failure.txt", error.what());
        ::_exit(3);
    }
    catch (...)
    {
        ::_exit(3);
    }
}

TEST(WorkspaceFoldersCrash, KilledSavesAlwaysLeaveFoldersThatMatchTheMusicOnDisk)
{
    tests::TemporaryDirectory temporary;
    const fs::path project = fs::canonical(temporary.path()) / "Song.plv";
    const Song song = test::songWithTracks(3);
    tests::writeTestFile(project, "QUILLVANE_PROJECT 14\nstart\nEND\n");
    const std::string startMusic = platform::sha256Hex(tests::readTestFile(project));
    (void)saveWorkspaceFolders(project, song, foldersFor(startMusic, 0), startMusic, std::nullopt, {});

    // Each kill lands at a random point of a writing step of the child's first save; the kills
    // go on until every one was cut often enough: at least 100, at most 1,000 whatever the
    // machine's load. (The confirming load only reads: a kill there finds what a kill at the
    // start of pruning finds.)
    std::mt19937 random(20261213);
    tests::StepDurations durations;
    tests::KillTally tally({ "folders", "music", "prune" });
    int restoredLoads = 0;
    unsigned kill = 0;
    for (; kill < 1000 && (kill < 100 || !tally.everyStepAtLeast(20)); ++kill)
    {
        tests::ChildProgress progress;
        ASSERT_TRUE(progress.valid());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            progress.becomeChild();
            saveForever(project, song, 1 + kill * 1'000'000);
        }
        progress.becomeParent();
        const tests::KilledChild killed = progress.killAt(child, tally.choose(random, 1), durations);
        ASSERT_TRUE(killed.killed) << killed.problem << " after " << kill << " kills: "
                                   << (fs::exists(project.parent_path() / "child-failure.txt")
                                           ? tests::readTestFile(project.parent_path() / "child-failure.txt")
                                           : std::string());
        tally.add(killed.step);

        const std::string music = platform::sha256Hex(tests::readTestFile(project));
        const auto load = loadWorkspaceFolders(project, song, music, {});
        ASSERT_EQ(load.status, WorkspaceFoldersLoad::applied)
            << load.message << " after " << kill << " kills, the last in " << killed.step;
        ASSERT_NE(load.folders, nullptr);
        ASSERT_EQ(load.folders->folders.size(), 1u);
        EXPECT_EQ(load.folders->folders[0].name.rfind("music " + music + " generation ", 0), 0u)
            << "folders of another version were applied";
        if (!load.message.empty())
            ++restoredLoads;
    }
    std::printf("kills landed in: %s\n", tally.summary().c_str());
    EXPECT_TRUE(tally.everyStepAtLeast(20)) << tally.summary();
    // Not asserted (where in a step the kills land decides it), but shown for whoever reads the log.
    std::printf("loads restored from a preserved copy: %d of %u\n", restoredLoads, kill);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
