/*
 * Exercises the test-only fault hooks that make file calls fail on demand. armFileFault picks a
 * fault kind, the number of the call that fails (counting from one after arming), the errno it
 * reports, and optionally how many calls in a row fail. reportFreeSpace makes queryAvailableSpace
 * return a fixed figure. clearFileFaults drops both the armed faults and the reported space. Each
 * fault test holds a tests::FileFaultScope for its whole body. The last test checks which paths
 * flushDirectory accepts and refuses.
 */
#include "platform/FileFaults.h"
#include "platform/DiskSpace.h"
#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/UniqueFileDescriptor.h"

#include "support/FileFaultScope.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(FileFaults, TheArmedCallAloneFailsWithTheChosenError)
{
    tests::TemporaryDirectory temporary;
    const tests::FileFaultScope faults;
    const UniqueFileDescriptor file(
        openRegularFile(temporary / "data", OpenFlag::writeOnly | OpenFlag::create, 0600));
    ASSERT_TRUE(file.isOpen());
    tests::writeTestFile(temporary / "a", "a");

    struct Case
    {
        const char* name;
        FileFault kind;
        std::function<int()> call;
    };
    // Counts successful renames so that each call moves the newest name on: the first call moves
    // "a" to r1, the failing second call tries r1 to r2 and leaves the count at 1, and the third
    // call moves r1 to r2. renameNoReplace needs an existing source and a free target, so
    // repeating one fixed pair would fail for the wrong reason.
    int renames = 0;
    const Case cases[] = {
        { "write", FileFault::write, [&] { return writeFully(file.get(), "x", 1); } },
        { "file flush", FileFault::fileFlush, [&] { return flushFile(file.get()); } },
        { "folder flush", FileFault::directoryFlush, [&] { return flushDirectory(temporary.path()); } },
        { "rename", FileFault::rename,
          [&]
          {
              const auto from = temporary / ("r" + std::to_string(renames));
              const auto to = temporary / ("r" + std::to_string(renames + 1));
              const int result = renameNoReplace(renames == 0 ? temporary / "a" : from, to);
              if (result == 0)
                  ++renames;
              return result;
          } },
    };
    for (const Case& c : cases)
    {
        // Arming at call 2 with no count fails that one call only, so the three calls below expect
        // 0, then -1 with ENOSPC, then 0 again.
        detail::armFileFault(c.kind, 2, ENOSPC);
        EXPECT_EQ(c.call(), 0) << c.name;
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_EQ(errno, ENOSPC) << c.name;
        EXPECT_EQ(c.call(), 0) << c.name << " fails only once";
    }
    // Only the first and third writes went through, giving two bytes; the failed write added
    // nothing.
    EXPECT_EQ(tests::readTestFile(temporary / "data"), "xx");
}

TEST(FileFaults, ACountFailsThatManyCallsInARow)
{
    tests::TemporaryDirectory temporary;
    const tests::FileFaultScope faults;
    // Call 2 is the first to fail and the count of 3 extends the failure over calls 2 to 4, which
    // gives the six results below.
    detail::armFileFault(FileFault::directoryFlush, 2, EIO, 3);
    std::vector<int> results;
    for (int n = 0; n < 6; ++n)
        results.push_back(flushDirectory(temporary.path()));
    EXPECT_EQ(results, (std::vector<int> { 0, -1, -1, -1, 0, 0 }));

    detail::armFileFault(FileFault::directoryFlush, 1, EIO, 2);
    // Clearing before any call discards the armed fault, so call 1 succeeds.
    detail::clearFileFaults();
    EXPECT_EQ(flushDirectory(temporary.path()), 0);
}

TEST(FileFaults, FreeSpaceIsReportedUntilCleared)
{
    tests::TemporaryDirectory temporary;
    const tests::FileFaultScope faults;
    std::uint64_t available = 0;
    ASSERT_EQ(queryAvailableSpace(temporary.path(), available), 0);
    EXPECT_GT(available, 0u);

    // Every value is reported as it is, the largest too: tests use it to say "room for
    // anything" whatever the machine has free.
    for (const std::uint64_t reported :
         { std::uint64_t { 12345 }, std::numeric_limits<std::uint64_t>::max() })
    {
        detail::reportFreeSpace(reported);
        // The path does not exist, yet the query succeeds: while a figure is reported, the
        // filesystem is never asked.
        ASSERT_EQ(queryAvailableSpace(temporary / "missing", available), 0);
        EXPECT_EQ(available, reported);
    }

    detail::clearFileFaults();
    errno = 0;
    // Once cleared, the real query runs again and fails on the missing path.
    EXPECT_EQ(queryAvailableSpace(temporary / "missing", available), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(FlushDirectory, FlushesFoldersAndRefusesLinksAndFiles)
{
    tests::TemporaryDirectory temporary;
    std::filesystem::create_directory(temporary / "folder");
    std::filesystem::create_directory_symlink(temporary / "folder", temporary / "link");
    tests::writeTestFile(temporary / "file", "");

    EXPECT_EQ(flushDirectory(temporary / "folder"), 0);
    struct Case
    {
        std::filesystem::path path;
        int error;
    };
    // A symlink to a folder is refused like a plain file, so flushDirectory does not follow a
    // final link; an empty path reports EINVAL rather than ENOENT.
    const Case cases[] = {
        { temporary / "link", ENOTDIR },
        { temporary / "file", ENOTDIR },
        { temporary / "missing", ENOENT },
        { {}, EINVAL },
    };
    for (const Case& c : cases)
    {
        errno = 0;
        EXPECT_EQ(flushDirectory(c.path), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
