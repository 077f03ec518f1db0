#include "recording/DirectoryLease.h"

#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStorageTest;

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

    // The last holder only hands the folder to the reaper (the next test shows the folder is not
    // removed on the releasing thread); the reaper then removes it.
    holder.reset();
    EXPECT_TRUE(disappears(folder));
    EXPECT_EQ(tests::readTestFile(root / "target" / "kept"), "kept");

    tests::writeTestFile(root / "file", "");
    EXPECT_EQ(outcome([&] { (void)privateDirectory(root / "file"); }),
              "Recording storage directory is unavailable.");
}

TEST_F(RecordingStorageTest, LeasesStillQueuedAtExitAreRemoved)
{
    // The reaper exists before the fork, so the child has its queue but no thread to empty it:
    // a release there must leave the folder in place (releasing never removes on the releasing
    // thread), and only the drain at exit can remove it. The parent keeps its own first lease
    // across the fork, so its reaper has never had work: an idle reaper takes no lock, so the
    // child cannot inherit one held.
    std::shared_ptr<DirectoryLease> first = privateDirectory(root);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(channel[0]);
        std::string made;
        for (int i = 0; i < 3; ++i)
        {
            fs::path path;
            {
                auto lease = privateDirectory(root);
                tests::writeTestFile(lease->path / "take.pcm", "pcm");
                path = lease->path;
            }
            made += (fs::exists(path / "take.pcm") ? "queued " : "removed ") + path.string() + "\n";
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

    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
    {
        const std::string folder = line.substr(line.find(' ') + 1);
        EXPECT_EQ(line.substr(0, line.find(' ')), "queued") << folder;
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
    EXPECT_EQ(count, 3);

    const fs::path firstPath = first->path;
    first.reset();
    EXPECT_TRUE(disappears(firstPath));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
