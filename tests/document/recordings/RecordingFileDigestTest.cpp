/*
 * Tests reading, hashing and copying recorded PCM files through recordingFileDigest,
 * readRecordingFile, optionalRecordingFileDigest and copyRecordingFile. Files are read in blocks
 * of 1,048,576 bytes. Named steps ("before-source-open", "read-block", "write-block",
 * "before-file-flush") are reported to checkpointObserver and cancelQuery is consulted, so a test
 * can count blocks, cancel, or change the file between steps. Paths that are missing, oversized,
 * through symbolic links or "..", or not regular files are refused, and a copy can also check that
 * every 4-byte float sample is finite. Inside a RecordingVerificationScope an unchanged, already
 * proved file is not read again.
 */
#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/FileFaults.h"
#include "platform/Sha256.h"

#include "support/FileFaultScope.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

class RecordingFileDigestTest : public ::testing::Test
{
protected:
    // Must be declared before root, because root's initializer calls temporary.path() and members
    // are initialized in declaration order.
    tests::TemporaryDirectory temporary;
    // Paths are used as the program uses them: resolved once, with a link-free parent chain.
    std::filesystem::path root = std::filesystem::canonical(temporary.path());

    // Returns the RecordingStateError message, or "accepted" if the digest succeeds. Any other
    // exception escapes and fails the test.
    std::string refusal(const std::filesystem::path& path, std::uint64_t limit,
                        const RecordingStorageOptions& options = {})
    {
        try
        {
            (void)recordingFileDigest(path, limit, options);
        }
        catch (const RecordingStateError& error)
        {
            return error.what();
        }
        return "accepted";
    }
};

TEST_F(RecordingFileDigestTest, HashesTheBytesInMebibyteBlocksAndReportsItsSteps)
{
    // Three full blocks plus 5 bytes give four reads, as the expected steps show. A digest alone
    // reports no write steps.
    const std::string content(3 * 1'048'576 + 5, 'q');
    const auto file = root / "source.pcm";
    tests::writeTestFile(file, content);

    std::vector<std::string> steps;
    RecordingStorageOptions options;
    options.checkpointObserver = [&](std::string_view step) { steps.emplace_back(step); };
    EXPECT_EQ(recordingFileDigest(file, content.size(), options), platform::sha256Hex(content));
    const std::vector<std::string> expected = { "before-source-open", "read-block", "read-block",
                                                "read-block", "read-block" };
    EXPECT_EQ(steps, expected);

    const auto empty = root / "empty";
    tests::writeTestFile(empty, "");
    // An empty file with a limit of 0 is accepted and hashes to the SHA-256 of empty input.
    EXPECT_EQ(recordingFileDigest(empty, 0, {}), platform::sha256Hex(""));
}

TEST_F(RecordingFileDigestTest, RefusesMissingOversizedAndRedirectedSources)
{
    tests::writeTestFile(root / "ten", "0123456789");
    std::filesystem::create_directory(root / "folder");
    std::filesystem::create_directory_symlink(root / "folder", root / "linked-folder");
    tests::writeTestFile(root / "folder" / "inner", "x");
    std::filesystem::create_symlink(root / "ten", root / "link");
    // A named pipe, permissions 0600, is something that is neither a regular file nor a directory.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    struct Case
    {
        std::filesystem::path path;
        std::uint64_t limit;
        std::string expected;
    };
    // The 10-byte file passes at a limit of exactly 10 and fails at 9. The ".." path is refused
    // even though it leads back to the same existing file, and a regular file used as a parent
    // gets its own message.
    const std::vector<Case> cases = {
        { root / "ten", 10, "accepted" },
        { root / "ten", 9, "Recording source is missing or oversized." },
        { root / "missing", 10, "Recording source is missing or oversized." },
        { root / "link", 10, "Recording data cannot follow symbolic links." },
        { root / "linked-folder" / "inner", 10, "Recording data cannot follow symbolic links." },
        { root / "folder" / ".." / "ten", 10, "Recording data paths cannot traverse parent folders." },
        { root / "ten" / "below", 10, "Recording data parent is not a directory." },
        { root / "folder", 10, "Recording data must be a regular file." },
        { root / "pipe", 10, "Recording data must be a regular file." },
        { {}, 10, "Recording data path is empty." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.path, c.limit), c.expected) << c.path;
}

TEST_F(RecordingFileDigestTest, CancellationStopsAtANamedStep)
{
    const auto file = root / "source";
    tests::writeTestFile(file, std::string(2'000'000, 'c'));
    int asked = 0;
    RecordingStorageOptions options;
    // The query becomes true on its second ask. The observer then has seen only the open step and
    // no block.
    options.cancelQuery = [&] { return ++asked == 2; }; // before the first block
    std::vector<std::string> steps;
    options.checkpointObserver = [&](std::string_view step) { steps.emplace_back(step); };
    EXPECT_THROW((void)recordingFileDigest(file, 2'000'000, options), RecordingStorageCancelled);
    EXPECT_EQ(steps, std::vector<std::string> { "before-source-open" });
    try
    {
        options.cancelQuery = [] { return true; };
        (void)recordingFileDigest(file, 2'000'000, options);
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Recording State operation cancelled.");
    }
}

TEST_F(RecordingFileDigestTest, DetectsAFileReplacedOrWrittenDuringTheRead)
{
    const auto file = root / "source";
    const auto other = root / "other";
    tests::writeTestFile(file, std::string(2'000'000, 'a'));
    tests::writeTestFile(other, std::string(2'000'000, 'b'));

    RecordingStorageOptions replaceBeforeOpen;
    // Swapping another file of the same size into place after the path was checked is caught,
    // although the size alone would not show it.
    replaceBeforeOpen.checkpointObserver = [&](std::string_view step)
    {
        if (step == "before-source-open")
            std::filesystem::rename(other, file);
    };
    EXPECT_EQ(refusal(file, 2'000'000, replaceBeforeOpen), "Recording source changed before reading.");

    RecordingStorageOptions appendWhileReading;
    int blocks = 0;
    // The limit of 3,000,000 is above the grown size, so the growth is reported as a change and
    // not as an oversized source.
    appendWhileReading.checkpointObserver = [&](std::string_view step)
    {
        if (step == "read-block" && ++blocks == 2)
        {
            std::ofstream stream(file, std::ios::binary | std::ios::app);
            stream << "more";
        }
    };
    EXPECT_EQ(refusal(file, 3'000'000, appendWhileReading), "Recording source changed while reading.");

    RecordingStorageOptions truncateWhileReading;
    blocks = 0;
    truncateWhileReading.checkpointObserver = [&](std::string_view step)
    {
        if (step == "read-block" && ++blocks == 2)
            std::filesystem::resize_file(file, 1'048'577);
    };
    // The earlier cases left the other file's bytes plus "more" here, so the file is rewritten to
    // a known 2,000,000 bytes first.
    tests::writeTestFile(file, std::string(2'000'000, 'a'));
    // Cutting the file to one byte past the first block makes the second read come up short of the
    // size found at open.
    EXPECT_EQ(refusal(file, 3'000'000, truncateWhileReading), "Recording source ended unexpectedly.");
}

// The digest as another program computes it.
std::string sha256sumOf(const std::filesystem::path& file)
{
    // Runs the system sha256sum tool and keeps the first 64 characters of its output, which are
    // the hex digest. If the pipe cannot be opened or nothing is read, the result is an empty
    // string.
    const std::string command = "sha256sum '" + file.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    char line[128] {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::string(line, 64) : std::string {};
}

std::string floatBytes(const std::vector<float>& samples)
{
    // The byte layout is only the stored float format on a little-endian host, so other hosts fail
    // to compile.
    static_assert(std::endian::native == std::endian::little);
    std::string bytes(samples.size() * 4, '\0');
    std::memcpy(bytes.data(), std::data(samples), bytes.size());
    return bytes;
}

class RecordingFileCopyTest : public RecordingFileDigestTest
{
protected:
    // Kept as a member, so it lives for the whole test, including the faults armed in the write
    // and flush failure test.
    const tests::FileFaultScope faults;

    // Returns the message of the chosen exception type, or "accepted". By default it allows
    // 100,000,000 bytes and collects nothing, because the collection pointer is null.
    template <typename Error = RecordingStateError>
    std::string copyRefusal(const std::filesystem::path& source, const std::filesystem::path& destination,
                            bool checkSamples, const RecordingStorageOptions& options = {},
                            std::uint64_t limit = 100'000'000)
    {
        try
        {
            (void)copyRecordingFile(source, limit, options, destination, checkSamples, nullptr);
        }
        catch (const Error& error)
        {
            return error.what();
        }
        return "accepted";
    }
};

TEST_F(RecordingFileCopyTest, CopiesHashesAndCollectsInOnePass)
{
    // One byte past a full block gives two reads, each followed by a write, and then the flush
    // step.
    const std::string content = std::string(1'048'576, 'a') + "z";
    const auto source = root / "source.pcm";
    const auto copy = root / "copy.pcm";
    tests::writeTestFile(source, content);

    std::vector<std::string> steps;
    RecordingStorageOptions options;
    options.checkpointObserver = [&](std::string_view step) { steps.emplace_back(step); };
    // Starts non-empty to show that the collected contents replace what was there and are not
    // appended.
    std::string collected = "stale";
    const std::string digest = copyRecordingFile(source, content.size(), options, copy, false, &collected);

    EXPECT_EQ(digest, sha256sumOf(source));
    EXPECT_EQ(tests::readTestFile(copy), content);
    EXPECT_EQ(collected, content);
    const std::vector<std::string> expected = { "before-source-open", "read-block",  "write-block",
                                                "read-block",         "write-block", "before-file-flush" };
    EXPECT_EQ(steps, expected);

    const auto contents = readRecordingFile(source, content.size(), {});
    EXPECT_EQ(contents.bytes, content);
    EXPECT_EQ(contents.digest, digest);
    EXPECT_EQ(optionalRecordingFileDigest(source, content.size(), {}), digest);
    // A missing file gives nullopt here instead of a refusal.
    EXPECT_EQ(optionalRecordingFileDigest(root / "missing", 10, {}), std::nullopt);

    tests::writeTestFile(root / "empty", "");
    // A zero-byte source passes the sample check, since it holds no incomplete sample.
    EXPECT_EQ(copyRecordingFile(root / "empty", 0, {}, root / "empty-copy", true, nullptr),
              platform::sha256Hex(""));
    EXPECT_EQ(tests::readTestFile(root / "empty-copy"), "");
}

TEST_F(RecordingFileCopyTest, RefusesOversizedSourcesAndExistingDestinationsUntouched)
{
    tests::writeTestFile(root / "source", "0123456789");
    tests::writeTestFile(root / "existing", "keep me");

    EXPECT_EQ(copyRefusal(root / "source", root / "exact", false, {}, 10), "accepted");
    EXPECT_EQ(copyRefusal(root / "source", root / "over", false, {}, 9),
              "Recording source is missing or oversized.");
    // The oversized refusal comes before any destination file is created.
    EXPECT_FALSE(std::filesystem::exists(root / "over"));

    try
    {
        (void)copyRecordingFile(root / "source", 10, {}, root / "existing", false, nullptr);
        ADD_FAILURE() << "an existing destination was accepted";
    }
    catch (const std::system_error& error)
    {
        // The existing destination is refused with EEXIST as a system_error, not a
        // RecordingStateError, and its content is left as it was.
        EXPECT_STREQ(error.what(), ("Stage recording source: " + error.code().message()).c_str());
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_EQ(tests::readTestFile(root / "existing"), "keep me");
}

TEST_F(RecordingFileCopyTest, ChecksFloatSamplesWhenAsked)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::string bytes;
        std::string expected;
    };
    // Six zero bytes end partway through a second 4-byte sample. 1e-45f is a denormal, which is
    // finite and accepted. The later NaNs sit at sample index 1500 and at index 2047, the last
    // sample of that write.
    const std::vector<Case> cases = {
        { floatBytes({ 0.0f, -0.5f, 1e-45f, -1.0f }), "accepted" },
        { std::string(6, '\0'), "Recording PCM contains an incomplete float sample." },
        { floatBytes({ 0.25f, nan }), "Recording PCM contains a nonfinite sample." },
        { floatBytes({ -infinity }), "Recording PCM contains a nonfinite sample." },
        // A NaN in the second block is found as well.
        { std::string(1'048'576, '\0') + floatBytes({ infinity }),
          "Recording PCM contains a nonfinite sample." },
        // Samples are tested in runs: a NaN alone in the middle or at the very end of a later
        // run, a negative NaN, and the largest finite values either side of them.
        { std::string(4 * 1'500, '\0') + floatBytes({ -nan }) + std::string(4 * 700, '\0'),
          "Recording PCM contains a nonfinite sample." },
        { std::string(4 * 2'047, '\0') + floatBytes({ nan }), "Recording PCM contains a nonfinite sample." },
        { floatBytes(std::vector<float>(3'000, std::numeric_limits<float>::max())) +
              floatBytes({ -std::numeric_limits<float>::max() }),
          "accepted" },
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const auto source = root / ("samples" + std::to_string(++n));
        tests::writeTestFile(source, c.bytes);
        // The copy passes an empty destination. With sample checking off, every source is
        // accepted, because the float rules apply only when asked for.
        EXPECT_EQ(copyRefusal(source, {}, true), c.expected) << n;
        EXPECT_EQ(copyRefusal(source, {}, false), "accepted") << n;
    }
}

// Inside a scope a version that was read in full, or written by a copy, is not read again; any
// change to the file, a sample check its proof did not cover, or the end of the scope reads it
// again, so nothing unproved is ever vouched for.
TEST_F(RecordingFileCopyTest, AScopeReadsEachUnchangedVersionOnce)
{
    const auto source = root / "source.pcm";
    const auto copy = root / "copy.pcm";
    // 300,000 floats are 1,200,000 bytes, which is two blocks, so each full read adds 2 to the
    // count.
    tests::writeTestFile(source, floatBytes(std::vector<float>(300'000, 0.5f)));
    int reads = 0;
    RecordingStorageOptions counting;
    counting.checkpointObserver = [&](std::string_view step) { reads += step == "read-block" ? 1 : 0; };
    const std::string digest = sha256sumOf(source);
    {
        const RecordingVerificationScope scope;
        {
            const RecordingVerificationScope nested; // ending it forgets nothing
        }
        EXPECT_EQ(recordingFileDigest(source, 10'000'000, counting), digest);
        EXPECT_EQ(reads, 2);
        EXPECT_EQ(recordingFileDigest(source, 10'000'000, counting), digest);
        EXPECT_EQ(reads, 2) << "an unchanged version was read again";
        // The first read did not check samples; a check reads again, then is remembered too.
        EXPECT_EQ(copyRecordingFile(source, 10'000'000, counting, {}, true, nullptr), digest);
        EXPECT_EQ(reads, 4);
        EXPECT_EQ(copyRecordingFile(source, 10'000'000, counting, {}, true, nullptr), digest);
        EXPECT_EQ(reads, 4);
        // Collected contents are always read.
        EXPECT_EQ(readRecordingFile(source, 10'000'000, counting).digest, digest);
        EXPECT_EQ(reads, 6);

        // A copy is proved by the pass that wrote it, and its proof follows it to a new name.
        EXPECT_EQ(copyRecordingFile(source, 10'000'000, counting, copy, true, nullptr), digest);
        // This adds 2 more reads, which bring the count to 8. The later copy from the renamed file
        // reads nothing because the proof was carried with the identity taken before the rename.
        EXPECT_EQ(reads, 8);
        RecordingFileIdentity before {};
        ASSERT_EQ(platform::queryPathIdentity(copy, before), 0);
        std::filesystem::rename(copy, root / "moved.pcm");
        carryVerifiedRecordingFile(before, root / "moved.pcm");
        EXPECT_EQ(copyRecordingFile(root / "moved.pcm", 10'000'000, counting, {}, true, nullptr), digest);
        EXPECT_EQ(reads, 8);

        // Rewritten: a new version, read again, the new digest.
        const std::string changed = floatBytes(std::vector<float>(300'000, 0.5f)) +
                                    floatBytes({ std::numeric_limits<float>::infinity() });
        // Four bytes are appended, so the size is 1,200,004. That is still two blocks, and the
        // reading count rises to 10.
        tests::writeTestFile(source, changed);
        EXPECT_EQ(recordingFileDigest(source, 10'000'000, counting), platform::sha256Hex(changed));
        EXPECT_EQ(reads, 10);
        // This call uses default options, so it adds nothing to the read count.
        EXPECT_EQ(copyRefusal(source, {}, true), "Recording PCM contains a nonfinite sample.");

        // A proof does not follow a file that changed before it was given a new name.
        RecordingFileIdentity moved {};
        ASSERT_EQ(platform::queryPathIdentity(root / "moved.pcm", moved), 0);
        // The identity was captured before this rewrite, so carrying it does not stand for the new
        // bytes, and the digest reads them again (12).
        tests::writeTestFile(root / "moved.pcm", changed);
        std::filesystem::rename(root / "moved.pcm", root / "again.pcm");
        carryVerifiedRecordingFile(moved, root / "again.pcm");
        EXPECT_EQ(recordingFileDigest(root / "again.pcm", 10'000'000, counting),
                  platform::sha256Hex(changed));
        EXPECT_EQ(reads, 12);
    }
    // Outside any scope every digest reads the file.
    const int inside = reads;
    (void)recordingFileDigest(root / "again.pcm", 10'000'000, counting);
    // After the scope ends, an unchanged file is read in full again.
    EXPECT_EQ(reads, inside + 2);
}

TEST_F(RecordingFileCopyTest, SourceChangesAndCancellationStopTheCopy)
{
    const auto source = root / "source";
    const std::string content(2'500'000, 's');
    struct Case
    {
        const char* name;
        std::function<void()> atSecondBlock;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "appended",
          [&]
          {
              std::ofstream stream(source, std::ios::binary | std::ios::app);
              stream << "more";
          },
          "Recording source changed while reading." },
        { "truncated", [&] { std::filesystem::resize_file(source, 1'048'577); },
          "Recording source ended unexpectedly." },
    };
    for (const Case& c : cases)
    {
        tests::writeTestFile(source, content);
        int blocks = 0;
        RecordingStorageOptions options;
        options.checkpointObserver = [&](std::string_view step)
        {
            if (step == "read-block" && ++blocks == 2)
                c.atSecondBlock();
        };
        // Each case writes to its own destination name, because an existing destination would be
        // refused before any reading.
        EXPECT_EQ(copyRefusal(source, root / (std::string(c.name) + ".copy"), false, options), c.expected)
            << c.name;
    }

    // Cancelled at the second block: exactly one block was read and written.
    tests::writeTestFile(source, content);
    int reads = 0;
    RecordingStorageOptions cancelling;
    // The query turns true once the second block has been reported. By then only the first block
    // has reached the destination and the collected string.
    cancelling.cancelQuery = [&] { return reads == 2; };
    cancelling.checkpointObserver = [&](std::string_view step) { reads += step == "read-block" ? 1 : 0; };
    std::string collected;
    try
    {
        (void)copyRecordingFile(source, content.size(), cancelling, root / "cancelled", false, &collected);
        ADD_FAILURE() << "not cancelled";
    }
    catch (const RecordingStorageCancelled& error)
    {
        EXPECT_STREQ(error.what(), "Recording State operation cancelled.");
    }
    // Both the collected string and the partial copy left on disk hold exactly one block of
    // 1,048,576 bytes.
    EXPECT_EQ(collected.size(), 1'048'576u);
    EXPECT_EQ(std::filesystem::file_size(root / "cancelled"), 1'048'576u);
}

TEST_F(RecordingFileCopyTest, WriteAndFlushFailuresKeepTheirErrno)
{
    tests::writeTestFile(root / "source", std::string(2'000'000, 'w'));
    struct Case
    {
        platform::FileFault kind;
        int error;
        std::string expected;
    };
    const Case cases[] = {
        { platform::FileFault::write, ENOSPC, "Write recording data (check free disk space)" },
        { platform::FileFault::fileFlush, EIO, "Flush recording source" },
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Arms a fault of the case's kind with its errno. The count is 2 for writes and 1 for the
        // flush.
        platform::detail::armFileFault(c.kind, c.kind == platform::FileFault::write ? 2 : 1, c.error);
        try
        {
            (void)copyRecordingFile(root / "source", 2'000'000, {}, root / ("copy" + std::to_string(++n)),
                                    false, nullptr);
            ADD_FAILURE() << c.expected;
        }
        catch (const std::system_error& error)
        {
            // The errno must come through unchanged in the generic category. The message only has
            // to begin with the case's text, since more may follow it.
            EXPECT_EQ(error.code(), std::error_code(c.error, std::generic_category()));
            EXPECT_EQ(std::string(error.what()).substr(0, c.expected.size()), c.expected);
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
