/*
 * Tests the descriptor helpers. openRegularFile opens only regular files, maps its own flag bits
 * onto access mode, create, exclusive and truncate, and gives private, close-on-exec, blocking
 * descriptors. readAtOffset reads at a given position without moving the descriptor's offset.
 * readFully and writeFully loop over short transfers. openStdioFile opens a path as a FILE stream
 * that is also close-on-exec. Failures return -1 or null with errno set, so each check clears
 * errno before the call and compares it afterwards.
 */
#include "platform/FileDescriptors.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr int noFollowReadOnly = 0x70000000; // as call sites pass it: the two inert bits and noFollow
constexpr int followReadOnly = 0x30000000;
constexpr int createExclusiveWrite = 0x50000501;

// Reads from the descriptor's current offset until end of file or the first error, so an error
// simply ends the string early.
std::string readAll(int descriptor)
{
    std::string content;
    std::array<char, 256> buffer {};
    ssize_t got = 0;
    while ((got = ::read(descriptor, buffer.data(), buffer.size())) > 0)
        content.append(buffer.data(), static_cast<std::size_t>(got));
    return content;
}

// One open that must fail: the call returns -1 and errno must equal expectedErrno.
struct Refusal
{
    const char* what;
    std::filesystem::path path;
    int flags;
    int expectedErrno;
};

TEST(OpenRegularFile, RefusesEverythingButRegularFiles)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "file", "content");
    std::filesystem::create_symlink(temporary / "file", temporary / "link");
    // The owner can read and write the FIFO, so its refusals below come from the file type, not
    // from a lack of permission.
    ASSERT_EQ(::mkfifo((temporary / "fifo").c_str(), 0600), 0);

    // A pipe with no writer would block an ordinary open forever; these must return at once.
    const Refusal refusals[] = {
        { "existing name, exclusive create", temporary / "file", createExclusiveWrite, EEXIST },
        { "link under no-follow", temporary / "link", noFollowReadOnly, EINVAL },
        { "fifo read-only", temporary / "fifo", followReadOnly, EINVAL },
        { "fifo write-only", temporary / "fifo", OpenFlag::writeOnly, EINVAL },
        { "fifo read-write", temporary / "fifo", OpenFlag::readWrite, EINVAL },
        { "fifo with create", temporary / "fifo", OpenFlag::writeOnly | OpenFlag::create, EINVAL },
        { "device", "/dev/null", OpenFlag::readOnly, EINVAL },
        { "directory read-only", temporary.path(), OpenFlag::readOnly, EINVAL },
        { "directory for writing", temporary.path(), OpenFlag::writeOnly, EINVAL },
        { "missing without create", temporary / "missing", OpenFlag::readOnly, ENOENT },
        { "missing folder", temporary / "missing/file", OpenFlag::writeOnly | OpenFlag::create, ENOENT },
        { "empty path", "", OpenFlag::readOnly, EINVAL },
    };
    for (const Refusal& refusal : refusals)
    {
        errno = 0;
        EXPECT_EQ(openRegularFile(refusal.path, refusal.flags, 0600), -1) << refusal.what;
        EXPECT_EQ(errno, refusal.expectedErrno) << refusal.what;
    }
    // The exclusive create on the existing name must have left its content untouched.
    EXPECT_EQ(tests::readTestFile(temporary / "file"), "content");
}

TEST(OpenRegularFile, FollowsALinkOnlyWhenAllowed)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "file", "through the link");
    std::filesystem::create_symlink(temporary / "file", temporary / "link");
    // With followReadOnly, a link like the one noFollowReadOnly refuses is opened through to its
    // target.
    const int descriptor = openRegularFile(temporary / "link", followReadOnly, 0600);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(readAll(descriptor), "through the link");
    ::close(descriptor);
}

TEST(OpenRegularFile, CreatesPrivateCloseOnExecBlockingDescriptors)
{
    tests::TemporaryDirectory temporary;
    // The creation mask is pinned to 022 for this one open and restored at once, so the mode
    // checked below does not depend on the mask the test runner inherited.
    const mode_t previousMask = ::umask(022);
    const int descriptor = openRegularFile(temporary / "new", createExclusiveWrite, 0600);
    ::umask(previousMask);
    ASSERT_GE(descriptor, 0);

    struct stat status
    {
    };
    ASSERT_EQ(::fstat(descriptor, &status), 0);
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions, so exactly 0600
    // is required.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    EXPECT_EQ(statusFlags & O_NONBLOCK, 0);
    EXPECT_EQ(statusFlags & O_ACCMODE, O_WRONLY);
    ::close(descriptor);
}

TEST(OpenRegularFile, AccessAndCreationFollowTheFlags)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path file = temporary / "file";
    tests::writeTestFile(file, "keep");

    struct Case
    {
        int flags;
        int accessMode;
        const char* contentAfter;
    };
    const Case cases[] = {
        { OpenFlag::readOnly, O_RDONLY, "keep" },
        { OpenFlag::writeOnly, O_WRONLY, "keep" },
        { OpenFlag::readWrite, O_RDWR, "keep" },
        { OpenFlag::readWrite | OpenFlag::writeOnly, O_RDWR, "keep" },
        { OpenFlag::writeOnly | OpenFlag::create, O_WRONLY, "keep" },
        { OpenFlag::writeOnly | OpenFlag::truncate, O_WRONLY, "keep" }, // truncate needs create
        { OpenFlag::writeOnly | OpenFlag::create | OpenFlag::truncate, O_WRONLY, "" },
    };
    // The file is rewritten to keep before each case, so contentAfter shows whether that case
    // truncated. Only create together with truncate empties it, and readWrite combined with
    // writeOnly still opens read-write.
    for (const Case& c : cases)
    {
        tests::writeTestFile(file, "keep");
        const int descriptor = openRegularFile(file, c.flags, 0600);
        ASSERT_GE(descriptor, 0) << std::hex << c.flags;
        EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_ACCMODE, c.accessMode) << std::hex << c.flags;
        ::close(descriptor);
        EXPECT_EQ(tests::readTestFile(file), c.contentAfter) << std::hex << c.flags;
    }
    // Create without exclusive makes a missing file.
    const int created = openRegularFile(temporary / "made", OpenFlag::writeOnly | OpenFlag::create, 0600);
    ASSERT_GE(created, 0);
    ::close(created);
    EXPECT_TRUE(std::filesystem::is_regular_file(temporary / "made"));
}

TEST(ReadAtOffset, ReadsAtExplicitOffsets)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "file", "0123456789");
    const int descriptor = openRegularFile(temporary / "file", OpenFlag::readOnly, 0600);
    ASSERT_GE(descriptor, 0);

    std::array<char, 16> buffer {};
    // The arguments are buffer, count and offset. Four bytes from offset 3 of 0123456789 give
    // 3456, and from offset 8 only two bytes remain.
    EXPECT_EQ(readAtOffset(descriptor, buffer.data(), 4, 3), 4);
    EXPECT_EQ(std::string(buffer.data(), 4), "3456");
    EXPECT_EQ(readAtOffset(descriptor, buffer.data(), buffer.size(), 8), 2) << "short read at the end";
    EXPECT_EQ(std::string(buffer.data(), 2), "89");
    // At the end of the file or beyond it the result is 0, not an error, while a negative offset
    // is refused with EINVAL.
    EXPECT_EQ(readAtOffset(descriptor, buffer.data(), buffer.size(), 10), 0);
    EXPECT_EQ(readAtOffset(descriptor, buffer.data(), buffer.size(), 1000), 0);
    errno = 0;
    EXPECT_EQ(readAtOffset(descriptor, buffer.data(), buffer.size(), -1), -1);
    EXPECT_EQ(errno, EINVAL);
    // No seek state: an ordinary read still starts at the beginning.
    EXPECT_EQ(readAll(descriptor), "0123456789");
    ::close(descriptor);
}

TEST(ReadAndWriteFully, AssembleShortTransfersAndStopOnlyAtTheEnd)
{
    // A pipe moves at most its buffer (64 KiB) at a time, so a megabyte needs many short reads
    // and writes on both sides.
    std::array<int, 2> pipe {};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    // One MiB of a repeating a-to-z pattern, so a chunk delivered out of place would show up in
    // the comparison.
    std::string sent(1 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>('a' + i % 26);
    int written = -1;
    std::thread writer(
        [&]
        {
            written = writeFully(pipe[1], sent.data(), sent.size());
            ::close(pipe[1]);
        });
    std::string received(sent.size() + 10, '\0');
    const std::int64_t got = readFully(pipe[0], received.data(), sent.size());
    writer.join();
    // writeFully reports success as 0, while readFully returns the number of bytes it read.
    EXPECT_EQ(written, 0);
    ASSERT_EQ(got, static_cast<std::int64_t>(sent.size()));
    EXPECT_TRUE(received.compare(0, sent.size(), sent) == 0);
    EXPECT_EQ(readFully(pipe[0], received.data(), 10), 0) << "the writer is gone: the end";
    ::close(pipe[0]);

    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "file", "0123456789");
    const int reading = openRegularFile(temporary / "file", OpenFlag::readOnly, 0600);
    ASSERT_GE(reading, 0);
    std::array<char, 16> buffer {};
    EXPECT_EQ(readFully(reading, buffer.data(), buffer.size()), 10) << "fewer only at the end";
    EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
    errno = 0;
    // Writing through a read-only descriptor fails, and writeFully passes back -1 with the EBADF
    // set by the write.
    EXPECT_EQ(writeFully(reading, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    ::close(reading);

    const int writing = openRegularFile(temporary / "file", OpenFlag::writeOnly, 0600);
    ASSERT_GE(writing, 0);
    errno = 0;
    // The same holds the other way: reading through a write-only descriptor gives -1 with EBADF.
    EXPECT_EQ(readFully(writing, buffer.data(), 1), -1);
    EXPECT_EQ(errno, EBADF);
    ::close(writing);
}

TEST(OpenStdioFile, OpensResolvedPathsCloseOnExec)
{
    tests::TemporaryDirectory temporary;
    std::FILE* stream = openStdioFile(temporary / "out.json", "wb");
    ASSERT_NE(stream, nullptr);
    // fileno gives the stream's descriptor so its close-on-exec flag can be read.
    EXPECT_NE(::fcntl(::fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
    std::fputs("{}", stream);
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(tests::readTestFile(temporary / "out.json"), "{}");

    // A null mode and an empty path both fail with null and errno EINVAL.
    errno = 0;
    EXPECT_EQ(openStdioFile(temporary / "out.json", nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(openStdioFile("", "rb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
