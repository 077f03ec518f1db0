#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"

#include "project/support/ProjectSongFixtures.h"
#include "support/ChildProgress.h"
#include "support/TemporaryDirectory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Two songs whose manifests and state documents both differ.
Song songNumber(int number)
{
    Song song = test::richProjectSong();
    if (number == 1)
    {
        song.title = "The second song";
        for (Track& track : song.tracks)
            if (track.id == "t1")
                track.stepRows[61] = { "Only in the second", true, false };
    }
    return song;
}

// Saves the two songs in turn until killed, the song numbered `first` first, reporting each save
// as it begins.
[[noreturn]] void saveForever(const std::filesystem::path& package, int first)
{
    try
    {
        const Song songs[] = { songNumber(0), songNumber(1) };
        for (unsigned count = 0;; ++count)
        {
            tests::reportProgress("save");
            saveProjectPackage(songs[(first + count) % 2], package);
        }
    }
    catch (...)
    {
        ::_exit(3);
    }
}

TEST(ProjectPackageCrash, AKilledSaveLeavesTheOldOrTheNewSong)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path package = temporary / "Song.plvp";
    const Song songs[] = { songNumber(0), songNumber(1) };
    saveProjectPackage(songs[0], package);

    // Each child saves the other song over the one on disk, and is killed at a random point of a
    // save it reported. The kills go on until both outcomes, the old song kept and the new one
    // saved, were seen often enough: at least 60, at most 1,000 whatever the machine's load.
    std::mt19937 random(4242);
    tests::StepDurations durations;
    tests::KillTally tally({ "save" });
    int previous = 0;
    int kept = 0;
    int replaced = 0;
    int iteration = 0;
    for (; iteration < 1000 && (iteration < 60 || kept < 20 || replaced < 20); ++iteration)
    {
        tests::ChildProgress progress;
        ASSERT_TRUE(progress.valid());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            progress.becomeChild();
            saveForever(package, 1 - previous);
        }
        progress.becomeParent();
        const tests::KilledChild killed = progress.killAt(child, tally.choose(random), durations);
        ASSERT_TRUE(killed.killed) << killed.problem << " at iteration " << iteration;

        std::string note;
        const Song opened = readProject(package, &note);
        ASSERT_EQ(note, "") << "iteration " << iteration;
        const int which = opened == songs[0] ? 0 : opened == songs[1] ? 1 : -1;
        ASSERT_NE(which, -1) << "neither song after iteration " << iteration;
        (which == previous ? kept : replaced) += 1;
        previous = which;
    }
    // Not asserted, but shown for whoever reads the log.
    std::printf("%d kills: the old song kept %d times, the new one saved %d times\n", iteration, kept,
                replaced);
    EXPECT_GE(kept, 20);
    EXPECT_GE(replaced, 20);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
