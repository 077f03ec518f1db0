#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/Sha256.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane
{
namespace
{

class RecordingFileDigestTest : public ::testing::Test
{
protected:
    tests::TemporaryDirectory temporary;
    // Paths are used as the program uses them: resolved once, with a link-free parent chain.
    std::filesystem::path root = std::filesystem::canonical(temporary.path());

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
    EXPECT_EQ(recordingFileDigest(empty, 0, {}), platform::sha256Hex(""));
}

TEST_F(RecordingFileDigestTest, RefusesMissingOversizedAndRedirectedSources)
{
    tests::writeTestFile(root / "ten", "0123456789");
    std::filesystem::create_directory(root / "folder");
    std::filesystem::create_directory_symlink(root / "folder", root / "linked-folder");
    tests::writeTestFile(root / "folder" / "inner", "x");
    std::filesystem::create_symlink(root / "ten", root / "link");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    struct Case
    {
        std::filesystem::path path;
        std::uint64_t limit;
        std::string expected;
    };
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
    replaceBeforeOpen.checkpointObserver = [&](std::string_view step)
    {
        if (step == "before-source-open")
            std::filesystem::rename(other, file);
    };
    EXPECT_EQ(refusal(file, 2'000'000, replaceBeforeOpen), "Recording source changed before reading.");

    RecordingStorageOptions appendWhileReading;
    int blocks = 0;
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
    tests::writeTestFile(file, std::string(2'000'000, 'a'));
    EXPECT_EQ(refusal(file, 3'000'000, truncateWhileReading), "Recording source ended unexpectedly.");
}

} // namespace
} // namespace quillvane
