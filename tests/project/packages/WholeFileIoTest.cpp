/*
 * Exercises writeFileAtomically, writeBytesAtomically and readWholeFile on real files in temporary
 * folders. A write fills a temporary sibling named "<target>.tmp-<pid>-<counter>", calls the
 * optional beforeReplace callback once that sibling is complete, and then puts it in place of the
 * target. The tests spy on the sibling from inside that callback. They also check that refusals
 * and failures leave the folder as it was, and that links are replaced rather than followed.
 * Concurrent writers must each leave a whole file. writeFailure and readFailure reduce each call
 * to its error message, or to an empty string on success.
 */
#include "project/packages/WholeFileIo.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// 1,048,576 bytes; the tests use multiples of it as size limits.
constexpr std::uint64_t mib = 1024 * 1024;

// An empty result means the write succeeded. beforeReplace defaults to an empty function, so no
// callback runs unless one is given.
std::string writeFailure(const std::filesystem::path& path, std::string_view bytes, std::uint64_t limit,
                         const std::function<void()>& beforeReplace = {})
{
    try
    {
        writeFileAtomically(path, bytes, limit, beforeReplace);
        return {};
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

std::string readFailure(const std::filesystem::path& path, std::uint64_t limit)
{
    try
    {
        (void)readWholeFile(path, limit);
        return {};
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

// Sorted so that comparisons with expected lists do not depend on directory iteration order.
std::vector<std::string> entries(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary sibling a write is using, seen from inside beforeReplace.
std::string siblingDuringWrite(const std::filesystem::path& directory, const std::string& targetName)
{
    // rfind with position 0 is a prefix test; the first match in sorted order is returned, or an
    // empty string when no sibling exists.
    for (const std::string& name : entries(directory))
        if (name.rfind(targetName + ".tmp-", 0) == 0)
            return name;
    return {};
}

TEST(WriteFileAtomically, WritesAndReplacesPrivately)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path target = temporary / "song.plv";
    writeFileAtomically(target, "first", 128 * mib);
    EXPECT_EQ(tests::readTestFile(target), "first");
    struct stat status
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The 0077 mask selects the group and other permission bits, which must all be clear.
    EXPECT_EQ(status.st_mode & 0077, 0u);

    // Zero bytes still go through the full replace, leaving an empty file rather than the old
    // content.
    writeFileAtomically(target, "", 128 * mib);
    EXPECT_EQ(tests::readTestFile(target), "") << "zero bytes replace with an empty file";
    // writeBytesAtomically takes no limit; the next test shows it refuses 64 MiB + 1 bytes.
    const std::vector<std::uint8_t> midi { 'M', 'T', 'h', 'd', 0, 0 };
    writeBytesAtomically(target, midi);
    // The explicit length 6 keeps the two NUL bytes in the expected string.
    EXPECT_EQ(tests::readTestFile(target), std::string("MThd\0\0", 6));
    // Only the target remains, so no temporary sibling survives a successful write.
    EXPECT_EQ(entries(temporary.path()), std::vector<std::string> { "song.plv" });
}

TEST(WriteFileAtomically, SixtyFourMiBLimitIsInclusive)
{
    tests::TemporaryDirectory temporary;
    // 64 * 1,048,576 = 67,108,864 bytes are accepted at a 64 MiB limit; one byte more is refused.
    const std::string exactly(64 * mib, 'x');
    writeFileAtomically(temporary / "big.mid", exactly, 64 * mib);
    EXPECT_EQ(std::filesystem::file_size(temporary / "big.mid"), 64 * mib);

    EXPECT_EQ(writeFailure(temporary / "bigger.mid", exactly + "y", 64 * mib),
              "Output exceeds the 64 MiB safety limit.");
    const std::vector<std::uint8_t> tooLarge(64 * mib + 1, 0);
    EXPECT_THROW(writeBytesAtomically(temporary / "bigger.mid", tooLarge), std::runtime_error);
    // Neither refused write leaves a bigger.mid or a sibling behind.
    EXPECT_EQ(entries(temporary.path()), std::vector<std::string> { "big.mid" });
}

TEST(WriteFileAtomically, RefusalsTouchNothing)
{
    tests::TemporaryDirectory temporary;
    ASSERT_EQ(::mkfifo((temporary / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(temporary / "folder");
    const std::string notRegular = "Choose a regular project or MIDI file, not a directory, device or pipe.";
    struct Case
    {
        std::filesystem::path path;
        std::uint64_t limit;
        std::string expected;
    };
    // The message states the limit in the unit that divides it: 4 and 3 appear as bytes, 65,536 as
    // 64 KiB and 64 * mib as 64 MiB. Empty paths, trailing slashes and "/" count as having no file
    // name.
    const Case cases[] = {
        { "", mib, "Choose a file name before saving." },
        { temporary / "folder/", mib, "Choose a file name before saving." },
        { "/", mib, "Choose a file name before saving." },
        { std::string("a\0b.plv", 7), mib, "File paths cannot contain NUL bytes." },
        { temporary / "small.plvgroove", 4, "Output exceeds the 4 byte safety limit." },
        { temporary / "groove.plvgroove", 3, "Output exceeds the 3 byte safety limit." },
        { temporary / "pipe", mib, notRegular },
        { temporary / "folder", mib, notRegular },
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeFailure(c.path, "12345", c.limit), c.expected) << c.path;
    EXPECT_EQ(writeFailure(temporary / "g.plvgroove", std::string(65537, 'g'), 65536),
              "Output exceeds the 64 KiB safety limit.");
    // Besides creating nothing, the refusals leave the existing pipe and folder in place.
    EXPECT_EQ(entries(temporary.path()), (std::vector<std::string> { "folder", "pipe" }));
}

TEST(WriteFileAtomically, MissingFolderReportsTheReason)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path target = temporary / "missing/song.plv";
    // The message joins the target path with the system error text for the failed open.
    EXPECT_EQ(writeFailure(target, "x", mib),
              "Cannot save " + target.string() + ": No such file or directory");
}

TEST(WriteFileAtomically, ThrowingBeforeReplaceLeavesTheTargetUntouched)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path target = temporary / "song.plv";
    tests::writeTestFile(target, "old content");

    std::string seenSibling;
    std::string seenContent;
    // A distinct exception type shows that the callback's own exception reaches the caller
    // unchanged, not wrapped.
    struct Abort : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    try
    {
        writeFileAtomically(target, "new content", mib,
                            [&]
                            {
                                // At this point the sibling exists and the target has not yet been
                                // replaced.
                                seenSibling = siblingDuringWrite(temporary.path(), "song.plv");
                                seenContent = tests::readTestFile(temporary / seenSibling);
                                throw Abort("The project changed on disk.");
                            });
        FAIL() << "no exception";
    }
    catch (const Abort& error)
    {
        EXPECT_STREQ(error.what(), "The project changed on disk.");
    }
    // The sibling already held all the new bytes when the callback ran.
    EXPECT_EQ(seenContent, "new content") << "complete and flushed before the callback";
    EXPECT_EQ(seenSibling.rfind("song.plv.tmp-" + std::to_string(::getpid()) + "-", 0), 0u) << seenSibling;
    // Aborting in the callback keeps the old target and removes the sibling.
    EXPECT_EQ(tests::readTestFile(target), "old content");
    EXPECT_EQ(entries(temporary.path()), std::vector<std::string> { "song.plv" });
}

TEST(WriteFileAtomically, LeftOverSiblingIsSkippedNotTruncated)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path target = temporary / "song.plv";
    const std::string prefix = "song.plv.tmp-" + std::to_string(::getpid()) + "-";

    std::string first;
    writeFileAtomically(target, "one", mib,
                        [&] { first = siblingDuringWrite(temporary.path(), "song.plv"); });
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    // The digits after the prefix are the per-process counter this write used.
    const unsigned long counter = std::stoul(first.substr(prefix.size()));

    // A crashed earlier process with our pid (or a stray file) left the next counter's name.
    const std::string leftover = prefix + std::to_string(counter + 1);
    tests::writeTestFile(temporary / leftover, "leftover");
    std::string second;
    writeFileAtomically(target, "two", mib,
                        [&]
                        {
                            // Every sibling other than the planted leftover is recorded, which
                            // isolates the name this write chose.
                            for (const std::string& name : entries(temporary.path()))
                                if (name.rfind(prefix, 0) == 0 && name != leftover)
                                    second = name;
                        });
    // The write steps past the taken name to counter + 2 instead of opening and truncating the
    // existing file.
    EXPECT_EQ(second, prefix + std::to_string(counter + 2));
    EXPECT_EQ(tests::readTestFile(temporary / leftover), "leftover");
    EXPECT_EQ(tests::readTestFile(target), "two");
}

TEST(WriteFileAtomically, ReplacesALinkItselfNotItsTarget)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "elsewhere.plv", "someone else's");
    std::filesystem::create_symlink(temporary / "elsewhere.plv", temporary / "song.plv");
    writeFileAtomically(temporary / "song.plv", "ours", mib);
    // The link itself is replaced by a regular file, and the file it pointed to keeps its content.
    EXPECT_FALSE(std::filesystem::is_symlink(temporary / "song.plv"));
    EXPECT_EQ(tests::readTestFile(temporary / "song.plv"), "ours");
    EXPECT_EQ(tests::readTestFile(temporary / "elsewhere.plv"), "someone else's");
}

TEST(WriteFileAtomically, ConcurrentWritersEachReplaceWhole)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path target = temporary / "shared.plv";
    std::vector<std::thread> writers;
    std::atomic<int> failures { 0 };
    for (int w = 0; w < 4; ++w)
        writers.emplace_back(
            [&, w]
            {
                // Each writer has its own length (100,000 + w) and its own letter, so the final
                // file shows which writer produced it.
                const std::string content(100000 + static_cast<std::size_t>(w), static_cast<char>('a' + w));
                for (int i = 0; i < 20; ++i)
                {
                    try
                    {
                        writeFileAtomically(target, content, mib);
                    }
                    catch (const std::exception&)
                    {
                        ++failures;
                    }
                }
            });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string result = tests::readTestFile(target);
    ASSERT_GE(result.size(), 100000u);
    // For example, a leading 'c' means writer 2, whose content is 100,002 'c' bytes; any mixing of
    // writers fails the comparison.
    const int writer = result.front() - 'a';
    EXPECT_EQ(result, std::string(100000 + static_cast<std::size_t>(writer), result.front()));
    // Eighty overlapping writes leave no siblings behind.
    EXPECT_EQ(entries(temporary.path()), std::vector<std::string> { "shared.plv" });
}

TEST(ReadWholeFile, ReadsWithinTheLimit)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "empty", "");
    tests::writeTestFile(temporary / "four", std::string("ab\0d", 4));
    std::filesystem::create_symlink(temporary / "four", temporary / "link");

    // A limit of zero still admits an empty file.
    EXPECT_EQ(readWholeFile(temporary / "empty", 0), "");
    EXPECT_EQ(readWholeFile(temporary / "four", 4), std::string("ab\0d", 4)) << "exactly the limit";
    // Reading follows a link to its target, whereas writing replaces the link.
    EXPECT_EQ(readWholeFile(temporary / "link", 4), std::string("ab\0d", 4)) << "links are followed";
    // The read message says "File exceeds", while the write message says "Output exceeds".
    EXPECT_EQ(readFailure(temporary / "four", 3), "File exceeds the 3 byte safety limit.");
}

TEST(ReadWholeFile, Refusals)
{
    tests::TemporaryDirectory temporary;
    ASSERT_EQ(::mkfifo((temporary / "pipe").c_str(), 0600), 0);
    tests::writeTestFile(temporary / "big.mid", std::string(64 * mib + 1, 'm'));
    tests::writeTestFile(temporary / "groove.plvgroove", std::string(65537, 'g'));
    const std::filesystem::path missing = temporary / "missing.plv";
    struct Case
    {
        std::filesystem::path path;
        std::uint64_t limit;
        std::string expected;
    };
    // A missing path, a directory and a pipe all get the same "Cannot open" message, which names
    // the path.
    const Case cases[] = {
        { std::string("a\0b", 3), mib, "File paths cannot contain NUL bytes." },
        { missing, mib, "Cannot open " + missing.string() + ". Check the file and read permissions." },
        { temporary.path(), mib,
          "Cannot open " + temporary.path().string() + ". Check the file and read permissions." },
        { temporary / "pipe", mib,
          "Cannot open " + (temporary / "pipe").string() + ". Check the file and read permissions." },
        { temporary / "big.mid", 64 * mib, "File exceeds the 64 MiB safety limit." },
        { temporary / "groove.plvgroove", 65536, "File exceeds the 64 KiB safety limit." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(readFailure(c.path, c.limit), c.expected) << c.path;
}

// Depends on Linux /proc being mounted.
TEST(ReadWholeFile, ContentBeyondTheRecordedSizeIsAChange)
{
    // Kernel-generated files record size 0 yet yield bytes: exactly a file that grew after its
    // size was taken.
    EXPECT_EQ(readFailure("/proc/self/status", mib),
              "The file changed while it was being read. Try opening it again.");
}

// An appender thread grows the file one flushed byte at a time while reads run, and at least one
// read must be refused for growth.
TEST(ReadWholeFile, FileGrowingDuringTheReadIsRefused)
{
    tests::TemporaryDirectory temporary;
    const std::filesystem::path path = temporary / "growing.plv";
    tests::writeTestFile(path, std::string(8 * mib, 'g'));

    std::atomic<bool> stop { false };
    std::thread appender(
        [&]
        {
            std::ofstream stream(path, std::ios::binary | std::ios::app);
            while (!stop.load())
                stream.write("+", 1).flush();
        });
    const std::string changed = "The file changed while it was being read. Try opening it again.";
    int refusals = 0;
    // The loop stops at the first refusal or after 200 attempts; a successful read must still
    // begin with the original 8 MiB.
    for (int attempt = 0; attempt < 200 && refusals == 0; ++attempt)
    {
        try
        {
            const std::string content = readWholeFile(path, 64 * mib);
            EXPECT_EQ(content.substr(0, 8 * mib), std::string(8 * mib, 'g'));
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(error.what(), changed);
            ++refusals;
        }
    }
    // The appender must be stopped before join, or join would wait forever.
    stop = true;
    appender.join();
    EXPECT_GT(refusals, 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
