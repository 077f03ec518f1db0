/*
 * Tests openExclusiveLockFile and the handle it returns. The lock file is created private to the
 * user. While one handle holds it, a further open, from this process or another, fails with
 * EACCES. Release, destruction, or destruction after a move removes the file. A leftover name is
 * reused only when it is an empty regular file, and under contention no two handles ever hold the
 * lock at once.
 */
#include "platform/ExclusiveLockFile.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(ExclusiveLockFile, SecondLockFailsUntilTheFirstIsReleased)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path lockPath = temporary / ".song.plvp.windows-save.lock";
    ExclusiveLockFile first = openExclusiveLockFile(lockPath);
    ASSERT_TRUE(first.isHeld());
    // ::stat fills this zero-initialised structure. Masking st_mode with 0077 keeps the group and
    // other permission bits, which must all be clear.
    struct stat status
    {
    };
    ASSERT_EQ(::stat(lockPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u) << "private to the user";

    // errno is cleared first so the check below sees the value set by the failing open, not a
    // leftover.
    errno = 0;
    ExclusiveLockFile second = openExclusiveLockFile(lockPath);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(second.descriptor(), -1);
    EXPECT_EQ(errno, EACCES);

    // Another process sees the same.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child tries the same path and reports through its exit status, which is 0 only when its
    // open failed with EACCES. _exit ends it without running destructors or the test framework's
    // exit handlers.
    if (child == 0)
    {
        errno = 0;
        const ExclusiveLockFile inChild = openExclusiveLockFile(lockPath);
        ::_exit(!inChild.isHeld() && errno == EACCES ? 0 : 1);
    }
    int childStatus = 0;
    ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);

    // After release the name is gone, so the next open in the block creates the file and holds it
    // again.
    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_FALSE(std::filesystem::exists(lockPath)) << "removed when released";
    {
        ExclusiveLockFile third = openExclusiveLockFile(lockPath);
        EXPECT_TRUE(third.isHeld());
        // Moving leaves the source not holding, so only moved's destruction at the closing brace
        // removes the file.
        ExclusiveLockFile moved = std::move(third);
        EXPECT_FALSE(third.isHeld());
        EXPECT_TRUE(moved.isHeld());
    }
    EXPECT_FALSE(std::filesystem::exists(lockPath)) << "removed when the handle is destroyed";
}

// An empty regular file left behind is taken over. A file with content, a symbolic link and a
// directory are each refused with EINVAL and left as they were.
TEST(ExclusiveLockFile, LeftOverEmptyFileIsReusedButNothingElse)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "stale.lock", "");
    EXPECT_TRUE(openExclusiveLockFile(temporary / "stale.lock").isHeld());

    tests::writeTestFile(temporary / "full.lock", "someone's data");
    std::filesystem::create_symlink(temporary / "target", temporary / "link.lock");
    std::filesystem::create_directory(temporary / "dir.lock");
    for (const char* name : { "full.lock", "link.lock", "dir.lock" })
    {
        errno = 0;
        EXPECT_FALSE(openExclusiveLockFile(temporary / name).isHeld()) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    EXPECT_EQ(tests::readTestFile(temporary / "full.lock"), "someone's data");
    // The link points at a name that does not exist, so an open that followed it could have
    // created target. Its absence shows the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(temporary / "target")) << "a link is never followed";
}

// Holders release (remove, then close) while others are opening the same name: a waiter that
// opened the removed file must not believe it holds the lock beside a new holder.
TEST(ExclusiveLockFile, HoldersNeverOverlap)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path lockPath = temporary / "contended.lock";
    std::atomic<int> inside { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<int> unexpectedErrors { 0 };
    constexpr int acquisitionsPerThread = 300;

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                // acquired advances only on a successful hold. Each of the four threads therefore
                // retries after EACCES until it has held the lock 300 times, and any other errno
                // is counted as unexpected.
                for (int acquired = 0; acquired < acquisitionsPerThread;)
                {
                    ExclusiveLockFile lock = openExclusiveLockFile(lockPath);
                    if (!lock.isHeld())
                    {
                        if (errno != EACCES)
                            ++unexpectedErrors;
                        continue;
                    }
                    // inside counts the current holders, so a nonzero value before the increment
                    // means two threads held the lock together. yield widens that window. The lock
                    // itself is released when lock leaves scope, after the decrement.
                    if (inside.fetch_add(1) != 0)
                        ++overlaps;
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                    ++acquired;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(unexpectedErrors.load(), 0);
    // Every holder has released by now, so the file must be gone.
    EXPECT_FALSE(std::filesystem::exists(lockPath));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
