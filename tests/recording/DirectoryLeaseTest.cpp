#include "recording/DirectoryLease.h"

#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <chrono>
#include <regex>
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

} // namespace
} // namespace quillvane
