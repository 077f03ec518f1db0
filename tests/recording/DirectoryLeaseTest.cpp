#include "recording/DirectoryLease.h"

#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;
using testing::RecordingStorageTest;

bool disappears(const fs::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::exists(fs::symlink_status(path)))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(RecordingStorageTest, ALeasedFolderGoesSoonAfterItsLastHolder)
{
    std::shared_ptr<DirectoryLease> lease = privateDirectory(root);
    const fs::path folder = lease->path;
    EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                 std::regex(R"(\.quillvane-recording-owned-[A-Za-z0-9]{6})")))
        << folder;
    EXPECT_EQ(folder.parent_path(), root);
    EXPECT_EQ(permissionsOf(folder), 0700u);

    fs::create_directories(folder / "Media" / "deep");
    tests::writeTestFile(folder / "Media" / "deep" / "a.pcm", std::string(100'000, 'p'));
    fs::create_directory(root / "target");
    tests::writeTestFile(root / "target" / "kept", "kept");
    fs::create_directory_symlink(root / "target", folder / "Media" / "link");

    std::shared_ptr<DirectoryLease> holder = lease;
    lease.reset();
    EXPECT_TRUE(fs::exists(folder)) << "a holder remains";

    const auto before = std::chrono::steady_clock::now();
    holder.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    EXPECT_TRUE(disappears(folder));
    EXPECT_EQ(tests::readTestFile(root / "target" / "kept"), "kept");

    tests::writeTestFile(root / "file", "");
    EXPECT_EQ(outcome([&] { (void)privateDirectory(root / "file"); }),
              "Recording storage directory is unavailable.");
}

TEST_F(RecordingStorageTest, LeasesStillQueuedAtExitAreRemoved)
{
    // The reaper exists before the fork, so the child has its queue but no thread to empty it:
    // only the drain at exit can remove what the child releases. The fork waits until the
    // reaper has removed the parent's folder and gone back to sleep: a child forked while the
    // reaper held its lock would inherit the lock held, with no thread left to release it.
    const fs::path first = privateDirectory(root)->path;
    ASSERT_TRUE(disappears(first));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(channel[0]);
        std::string made;
        for (int i = 0; i < 3; ++i)
        {
            auto lease = privateDirectory(root);
            tests::writeTestFile(lease->path / "take.pcm", "pcm");
            made += lease->path.string() + "\n";
        }
        if (::write(channel[1], made.data(), made.size()) != static_cast<ssize_t>(made.size()))
            ::_exit(2);
        std::exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::istringstream folders(text);
    int count = 0;
    for (std::string folder; std::getline(folders, folder); ++count)
        EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ(count, 3);
}

} // namespace
} // namespace quillvane
