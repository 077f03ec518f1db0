/*
 * Checks how a project path maps to its recording-state folder and how the directory checks treat
 * folders, links, files and missing paths. Each case runs through the fixture's `outcome`, which
 * gives "accepted" or the refusal text, so one expected string covers both results. The cases use
 * real folders, symbolic links and files built under the fixture's `root`. One case arms a
 * one-shot directory-flush fault to show how a failed flush is reported.
 */
#include "recording/RecordingStorePaths.h"

#include "platform/FileFaults.h"
#include "platform/FilePaths.h"

#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <cerrno>
#include <functional>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStorageTest;

TEST_F(RecordingStorageTest, TheRecordingStateFolderFollowsTheProjectKind)
{
    // A real folder, a directory link to it, and a plain file let the later path cases reach the
    // link refusal and the not-a-directory refusal.
    fs::create_directory(root / "real");
    fs::create_directory_symlink(root / "real", root / "linked");
    tests::writeTestFile(root / "file", "");

    struct Case
    {
        fs::path project;
        std::string expected; // the folder, or the refusal
    };
    // A `.plv` project gets a hidden sibling folder named after it, while a `.plvp` project gets a
    // RecordingState folder inside itself. The extension match ignores case, as `.PlvP` and `.PLV`
    // show. A path whose parent folders do not exist yet is still accepted (last case), so the
    // parent only has to be a directory when it exists.
    const std::vector<Case> cases = {
        { "/m/Song.plv", "/m/.Song.plv.recording-state" },
        { "/m/Song.plvp", "/m/Song.plvp/RecordingState" },
        { "/m/Song.PlvP", "/m/Song.PlvP/RecordingState" },
        { "/m/Song.PLV", "/m/.Song.PLV.recording-state" },
        { "/m/Song.wav", "Recording State requires a .plvp or .plv project." },
        { "/m/Song", "Recording State requires a .plvp or .plv project." },
        { "a/../b.plv", "Recording data paths cannot traverse parent folders." },
        { root / "linked" / "Song.plv", "Recording data cannot follow symbolic links." },
        { root / "file" / "Song.plv", "Recording data parent is not a directory." },
        { root / "missing" / "deeper" / "Song.plvp",
          (root / "missing/deeper/Song.plvp/RecordingState").string() },
    };
    for (const Case& c : cases)
    {
        std::string result;
        // `result` is filled only when the call returns, so it is read only when the outcome is
        // "accepted".
        const std::string refusal = outcome([&] { result = recordingStateDirectory(c.project).string(); });
        // For "/m/Song.plvp" the accepted folder "/m/Song.plvp/RecordingState" is compared, and
        // for "/m/Song.wav" the refusal text is compared.
        EXPECT_EQ(refusal == "accepted" ? result : refusal, c.expected) << c.project;
    }
    // A package project keeps its musical document inside it as Project.plv, and a bare `.plv`
    // project is its own document.
    EXPECT_EQ(musicalDocumentPath("/m/Song.plvp"), fs::path("/m/Song.plvp/Project.plv"));
    EXPECT_EQ(musicalDocumentPath("/m/Song.plv"), fs::path("/m/Song.plv"));
}

TEST_F(RecordingStorageTest, DirectoryChecksRefuseLinksFilesAndFailedFlushes)
{
    fs::create_directory(root / "folder");
    fs::create_directory_symlink(root / "folder", root / "link");
    tests::writeTestFile(root / "file", "");

    const std::string redirected = "Recording publication directory is unavailable or redirected.";
    const std::string invalid = "Recording data directory is missing or invalid.";
    const std::string linked = "Recording data cannot follow symbolic links.";
    struct Case
    {
        const char* name;
        std::function<void()> action;
        std::string expected;
    };
    // Publication checks refuse a link with the link message but a file or missing path as
    // "redirected", while recording-directory checks call both invalid. "create existing" relies
    // on running after "create new", so creating a folder that already exists is accepted.
    const std::vector<Case> cases = {
        { "publication folder", [&] { requirePublicationDirectory(root / "folder"); }, "accepted" },
        { "publication link", [&] { requirePublicationDirectory(root / "link"); }, linked },
        { "publication file", [&] { requirePublicationDirectory(root / "file"); }, redirected },
        { "publication missing", [&] { requirePublicationDirectory(root / "missing"); }, redirected },
        { "directory folder", [&] { requireRecordingDirectory(root / "folder"); }, "accepted" },
        { "directory file", [&] { requireRecordingDirectory(root / "file"); }, invalid },
        { "directory missing", [&] { requireRecordingDirectory(root / "missing"); }, invalid },
        { "create new", [&] { createRecordingDirectory(root / "new"); }, "accepted" },
        { "create existing", [&] { createRecordingDirectory(root / "new"); }, "accepted" },
        { "publication flush",
          [&]
          {
              // Arms one failure of the next directory flush with EIO. The expected text carries
              // the errno in brackets, and 5 is EIO's value on this POSIX platform.
              platform::detail::armFileFault(platform::FileFault::directoryFlush, 1, EIO);
              requirePublicationDirectory(root / "folder");
          },
          "Flush recording directory [5]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.name;
    EXPECT_TRUE(fs::is_directory(root / "new"));
    // Creating over a plain file throws a filesystem error, not a recording refusal.
    EXPECT_THROW(createRecordingDirectory(root / "file"), fs::filesystem_error);
}

TEST_F(RecordingStorageTest, ItemsExistUnlessMissingAndLinksAreRefusedFirst)
{
    tests::writeTestFile(root / "file", "");
    // The dangling link points at a path that does not exist.
    fs::create_symlink(root / "nowhere", root / "dangling");
    EXPECT_TRUE(recordingItemExists(root / "file"));
    EXPECT_FALSE(recordingItemExists(root / "missing"));
    // A missing parent answers false instead of throwing.
    EXPECT_FALSE(recordingItemExists(root / "missing" / "below"));
    // The dangling link is refused before existence is tested, so it is not reported as simply
    // missing.
    EXPECT_EQ(outcome([&] { (void)recordingItemExists(root / "dangling"); }),
              "Recording data cannot follow symbolic links.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
