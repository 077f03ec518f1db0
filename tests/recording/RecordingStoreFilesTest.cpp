/*
 * Tests the recording store's file checks in a canonical scratch folder: metadata writing with its
 * checkpoints, permissions and injected flush faults; the disk-space rule of request plus 16 MiB;
 * the exact schema-13 header; and reading a musical source between matching digests, with reuse
 * inside a ProvedRecordingScope. Failures are compared as message text through the fixture's
 * outcome helper. Each fault is armed just before the call it is meant to break.
 */
#include "recording/RecordingStoreFiles.h"

#include "document/generators/DefaultSong.h"
#include "document/model/SongRules.h"
#include "platform/FileFaults.h"
#include "platform/Sha256.h"
#include "project/packages/ProjectPackageWriter.h"
#include "project/serialization/ProjectSerialization.h"

#include "RecordingProjectFixture.h"
#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <cerrno>
#include <memory>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStorageTest;

TEST_F(RecordingStorageTest, MetadataIsWrittenOnceAndFlushed)
{
    std::vector<std::string> steps;
    // Each checkpoint name the writer reports is appended to steps, and exactly these two are
    // expected, in this order.
    writeRecordingMetadata(root / "manifest.json", "{}\n", recording(steps));
    EXPECT_EQ(tests::readTestFile(root / "manifest.json"), "{}\n");
    EXPECT_EQ(steps, (std::vector<std::string> { "write-metadata", "before-file-flush" }));
    // Only owner bits may be set, so the group and other permission bits must all be zero.
    EXPECT_EQ(permissionsOf(root / "manifest.json") & 0077, 0u);

    tests::writeTestFile(root / "state.json", "old");
    // Writing never replaces an existing file: the stage step fails with EEXIST and the old
    // content is left as it was.
    EXPECT_EQ(outcome([&] { writeRecordingMetadata(root / "state.json", "new", {}); }),
              "Stage recording metadata [" + std::to_string(EEXIST) + "]");
    EXPECT_EQ(tests::readTestFile(root / "state.json"), "old");

    // Arms one EIO on the next file flush; outcome shows it as the stage text plus the errno, so
    // the expected 5 is EIO's value here.
    platform::detail::armFileFault(platform::FileFault::fileFlush, 1, EIO);
    EXPECT_EQ(outcome([&] { writeRecordingMetadata(root / "a.json", "a", {}); }),
              "Flush recording metadata [5]");
    // The directory flush is checked separately, so a failure after the file itself was flushed
    // still surfaces, with its own message.
    platform::detail::armFileFault(platform::FileFault::directoryFlush, 1, EIO);
    EXPECT_EQ(outcome([&] { writeRecordingMetadata(root / "b.json", "b", {}); }),
              "Flush recording directory [5]");
}

TEST_F(RecordingStorageTest, StagingNeedsTheRequestPlusSixteenMebibytes)
{
    const std::string refused = "Not enough disk space to stage Recording State.";
    // Above 1 TiB the disk is not asked: a missing folder would otherwise fail the query.
    EXPECT_EQ(outcome([&] { requireRecordingDiskSpace(root / "missing", 1'099'511'627'777); }), refused);
    // With a request of 1 the disk is queried, so the missing folder surfaces as a
    // filesystem_error instead of the refusal text.
    EXPECT_THROW(requireRecordingDiskSpace(root / "missing", 1), fs::filesystem_error);

    struct Case
    {
        std::uint64_t request;
        std::uint64_t free;
        std::string expected;
    };
    // The cases straddle the threshold: 1000 plus 16,777,215 free is one byte short of 1000 plus
    // 16 MiB and refused, exactly 16,777,216 over the request is accepted, and the last case shows
    // a request of exactly 1 TiB is still checked and allowed.
    const Case cases[] = {
        { 1000, 1000 + 16'777'215, refused },
        { 1000, 1000 + 16'777'216, "accepted" },
        { 0, 16'777'215, refused },
        { 0, 16'777'216, "accepted" },
        { 1'099'511'627'776, 1'099'511'627'776 + 16'777'216, "accepted" },
    };
    for (const Case& c : cases)
    {
        // Fakes the free-space answer, so the threshold is tested without needing a real disk of
        // that size.
        platform::detail::reportFreeSpace(c.free);
        EXPECT_EQ(outcome([&] { requireRecordingDiskSpace(root, c.request); }), c.expected) << c.request;
    }
}

TEST_F(RecordingStorageTest, OnlyAGenuineSchemaThirteenDocumentIsAccepted)
{
    const std::string refused = "Recording State requires a genuine schema-13 musical document.";
    struct Case
    {
        std::string content;
        std::string expected;
    };
    // Only an exact first line of schema 13 ending in LF counts: CRLF, a missing newline, 14, 130
    // and an empty file are refused, while content after the header is allowed.
    const std::vector<Case> cases = {
        { "QUILLVANE_PROJECT 13\n", "accepted" },
        { "QUILLVANE_PROJECT 13\ntitle \"Song\"\n", "accepted" },
        { "QUILLVANE_PROJECT 14\n", refused },
        { "QUILLVANE_PROJECT 13\r\n", refused },
        { "QUILLVANE_PROJECT 13", refused },
        { "QUILLVANE_PROJECT 130\n", refused },
        { "", refused },
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const auto file = root / ("doc" + std::to_string(++n) + ".plv");
        tests::writeTestFile(file, c.content);
        EXPECT_EQ(outcome([&] { requireGenuineMusicalDocument(file); }), c.expected) << c.content;
    }
    // A missing file gets its own message, not the schema refusal.
    EXPECT_EQ(outcome([&] { requireGenuineMusicalDocument(root / "missing.plv"); }),
              "Recording musical document is missing.");
}

TEST_F(RecordingStorageTest, AMusicalSourceIsReadBetweenTwoMatchingDigests)
{
    const testing::ScopedProjectCheckRules rules;
    const Song song = makeDefaultSong("Take test", ProjectSettings {});
    const auto project = root / "Song.plvp";
    saveProjectPackage(song, project);
    // The expected digest covers only Project.plv inside the package, not the whole folder.
    const std::string digest = platform::sha256Hex(tests::readTestFile(project / "Project.plv"));

    std::vector<std::string> steps;
    const Song read = validateMusicalSource(project, digest, recording(steps));
    EXPECT_EQ(read, song);
    ASSERT_FALSE(steps.empty());
    // Validation is bracketed by these two checkpoints; the steps in between are not pinned.
    EXPECT_EQ(steps.front(), "before-project-validation");
    EXPECT_EQ(steps.back(), "after-project-validation");

    EXPECT_EQ(outcome([&] { (void)validateMusicalSource(project, std::string(64, '0'), {}); }),
              "Musical source checksum changed.");
}

// Within a proving scope the Song read from one set of bytes serves every later read of the same
// bytes; other bytes are read for themselves, and a document that no longer has the expected
// digest is refused as before.
TEST_F(RecordingStorageTest, AProvingScopeReadsEachMusicalDocumentOnce)
{
    const testing::ScopedProjectCheckRules rules;
    const Song first = makeDefaultSong("First", ProjectSettings {});
    const Song second = makeDefaultSong("Second", ProjectSettings {});
    const auto project = root / "Song.plvp";
    saveProjectPackage(first, project);
    const std::string firstDigest = platform::sha256Hex(tests::readTestFile(project / "Project.plv"));

    // While the scope lives, a validated Song is kept under its digest and provedRecordingSong
    // returns it.
    const ProvedRecordingScope scope;
    EXPECT_EQ(validateMusicalSource(project, firstDigest, {}), first);
    ASSERT_NE(provedRecordingSong(firstDigest), nullptr);
    EXPECT_EQ(*provedRecordingSong(firstDigest), first);
    EXPECT_EQ(validateMusicalSource(project, firstDigest, {}), first);

    // Rewriting the package changes Project.plv's bytes, so the cached first digest no longer
    // matches; the cache does not skip the digest check.
    fs::remove_all(project);
    saveProjectPackage(second, project);
    const std::string secondDigest = platform::sha256Hex(tests::readTestFile(project / "Project.plv"));
    ASSERT_NE(secondDigest, firstDigest);
    EXPECT_EQ(outcome([&] { (void)validateMusicalSource(project, firstDigest, {}); }),
              "Musical source checksum changed.");
    // The new bytes are read and validated for themselves rather than served from the cache.
    EXPECT_EQ(validateMusicalSource(project, secondDigest, {}), second);
    EXPECT_EQ(provedRecordingSong(std::string(64, '0')), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
