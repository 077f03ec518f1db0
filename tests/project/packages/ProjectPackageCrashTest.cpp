#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"

#include "project/support/ProjectSongFixtures.h"
#include "support/TemporaryDirectory.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace quillvane
{
namespace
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

// Saves the two songs in turn until killed, telling the parent through `saved` after each save.
[[noreturn]] void saveForever(const std::filesystem::path& package, int saved)
{
    try
    {
        const Song songs[] = { songNumber(1), songNumber(0) };
        for (unsigned count = 0;; ++count)
        {
            saveProjectPackage(songs[count % 2], package);
            const char done = 1;
            if (::write(saved, &done, 1) != 1)
                ::_exit(4);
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

    // Half of the kills wait for a first completed save, so that both outcomes are seen whatever
    // the load on the machine; the others land anywhere from the start of the first save.
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
    int previous = 0;
    int changes = 0;
    constexpr int iterations = 300;
    for (int iteration = 1; iteration <= iterations; ++iteration)
    {
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(saved[0]);
            saveForever(package, saved[1]);
        }
        ::close(saved[1]);

        if (iteration % 2 == 0)
        {
            pollfd ready { saved[0], POLLIN, 0 };
            ASSERT_EQ(::poll(&ready, 1, 60'000), 1) << "the saving child made no progress";
            char done = 0;
            ASSERT_EQ(::read(saved[0], &done, 1), 1) << "the saving child failed on its own";
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(iteration % 4 == 1 ? 0 : delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        ::close(saved[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saving child failed on its own";

        std::string note;
        const Song opened = readProject(package, &note);
        ASSERT_EQ(note, "") << "iteration " << iteration;
        const int which = opened == songs[0] ? 0 : opened == songs[1] ? 1 : -1;
        ASSERT_NE(which, -1) << "neither song after iteration " << iteration;
        if (which != previous)
            ++changes;
        previous = which;
    }
    EXPECT_GT(changes, 0);
}

} // namespace
} // namespace quillvane
