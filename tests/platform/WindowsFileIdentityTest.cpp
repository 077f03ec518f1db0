/*
 * Tests queryPathIdentity and queryDescriptorIdentity, which fill a WindowsFileIdentity from the
 * POSIX status of a path or an open descriptor. The filled fields are type, volume, index, size,
 * and modification and change times. A path query describes a final symbolic link itself, and
 * failures return -1 with errno set. The fields are compared against stat.
 */
#include "platform/WindowsFileIdentity.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(WindowsFileIdentity, ReportsTypesWithoutFollowingAFinalLink)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "file", "12345");
    std::filesystem::create_symlink(temporary / "file", temporary / "link");
    // A FIFO checks that a special file maps to a type other than regular, directory or link.
    ASSERT_EQ(::mkfifo((temporary / "fifo").c_str(), 0600), 0);

    WindowsFileIdentity file;
    WindowsFileIdentity link;
    WindowsFileIdentity directory;
    WindowsFileIdentity fifo;
    ASSERT_EQ(queryPathIdentity(temporary / "file", file), 0);
    ASSERT_EQ(queryPathIdentity(temporary / "link", link), 0);
    ASSERT_EQ(queryPathIdentity(temporary.path(), directory), 0);
    ASSERT_EQ(queryPathIdentity(temporary / "fifo", fifo), 0);

    EXPECT_EQ(file.type & FileType::mask, FileType::regular);
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(link.type & FileType::mask, FileType::link);
    // The link is not followed, so its index is its own inode, while both entries sit on one
    // volume.
    EXPECT_NE(link.fileIndex, file.fileIndex) << "the link's own identity";
    EXPECT_EQ(link.volume, file.volume);
    EXPECT_EQ(directory.type & FileType::mask, FileType::directory);
    const std::uint32_t fifoType = fifo.type & FileType::mask;
    EXPECT_TRUE(fifoType != FileType::regular && fifoType != FileType::directory &&
                fifoType != FileType::link);

    struct stat status
    {
    };
    ASSERT_EQ(::stat((temporary / "file").c_str(), &status), 0);
    // fileIndex is the inode number, and the times keep whole seconds and nanoseconds as stat
    // gives them.
    EXPECT_EQ(file.fileIndex, status.st_ino);
    EXPECT_EQ(file.modifiedSeconds, status.st_mtim.tv_sec);
    EXPECT_EQ(file.modifiedNanoseconds, status.st_mtim.tv_nsec);
    EXPECT_EQ(file.changedSeconds, status.st_ctim.tv_sec);
    EXPECT_EQ(file.changedNanoseconds, status.st_ctim.tv_nsec);
}

TEST(WindowsFileIdentity, MissingPathIsEnoentAndLeavesOutUntouched)
{
    tests::TemporaryDirectory temporary;
    WindowsFileIdentity identity;
    // A sentinel size that shows whether a failed query leaves the output as it was.
    identity.size = 77;
    errno = 0;
    EXPECT_EQ(queryPathIdentity(temporary / "missing", identity), -1);
    EXPECT_EQ(errno, ENOENT);
    // A missing parent folder gives ENOENT too.
    EXPECT_EQ(queryPathIdentity(temporary / "missing/below", identity), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(identity.size, 77);
    // An empty path is refused with EINVAL rather than ENOENT.
    EXPECT_EQ(queryPathIdentity("", identity), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(WindowsFileIdentity, DescriptorIdentityMatchesPathAndSeesChanges)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "file", "abc");
    // Opened read-write so the descriptor can be truncated below.
    const int descriptor = ::open((temporary / "file").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);

    WindowsFileIdentity byPath;
    WindowsFileIdentity byDescriptor;
    ASSERT_EQ(queryPathIdentity(temporary / "file", byPath), 0);
    ASSERT_EQ(queryDescriptorIdentity(descriptor, byDescriptor), 0);
    EXPECT_EQ(byPath.volume, byDescriptor.volume);
    EXPECT_EQ(byPath.fileIndex, byDescriptor.fileIndex);
    EXPECT_EQ(byPath.size, byDescriptor.size);
    EXPECT_EQ(byPath.changedNanoseconds, byDescriptor.changedNanoseconds);

    // A change of content shows in the size and the change time.
    ASSERT_EQ(::ftruncate(descriptor, 10), 0);
    WindowsFileIdentity after;
    ASSERT_EQ(queryDescriptorIdentity(descriptor, after), 0);
    // The file held 3 bytes; after ftruncate it reports 10 through the same descriptor.
    EXPECT_EQ(after.size, 10);
    ::close(descriptor);

    errno = 0;
    // -1 is not an open descriptor, so the query gives EBADF.
    EXPECT_EQ(queryDescriptorIdentity(-1, after), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
