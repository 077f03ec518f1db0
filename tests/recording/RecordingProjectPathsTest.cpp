/*
 * Checks the path rules for recording projects: which save destinations are accepted and the
 * message each refusal gives, where Windows state documents go, how sources are inspected, how
 * deep a tree a directory flush accepts and which entry types it refuses, and that publishing
 * never overwrites an existing destination. Each call is wrapped in the fixture's outcome helper,
 * which yields "accepted" when nothing is thrown and the thrown message otherwise. All files live
 * under the fixture's root folder.
 */
#include "recording/RecordingProjectPaths.h"

#include "recording/RecordingProjectCopies.h"

#include "RecordingStorageFixture.h"
#include "platform/FileFaults.h"

#include "support/TestFiles.h"

#include <cerrno>
#include <functional>

#include <sys/stat.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStorageTest;

TEST_F(RecordingStorageTest, RecordingProjectDestinationsAreCheckedInOrder)
{
    // A real folder, a symbolic link to it, an existing package folder and a plain file, so that
    // each refusal below has something on disk to trip over.
    fs::create_directory(root / "Music");
    fs::create_directory_symlink(root / "Music", root / "Linked");
    fs::create_directory(root / "Other.plvp");
    tests::writeTestFile(root / "file", "");

    struct Case
    {
        fs::path destination;
        std::string expected;
    };
    // The two accepted cases show that extension matching ignores case. The fourth destination
    // lies outside root, so its refusal rests on the .plvp name of a parent component alone. The
    // ".." case goes through a folder that exists, so only the traversal rule can refuse it.
    const std::vector<Case> cases = {
        { root / "Music" / "Song.plvp", "accepted" },
        { root / "Music" / "Song.PLV", "accepted" },
        { root / "Music" / "Song.wav", "Choose a .plvp or .plv recording project." },
        { "/m/Other.plvp/Song.plvp", "Choose a recording project outside an existing package." },
        { root / "Other.plvp" / "Inner" / "Song.plv",
          "Choose a recording project outside an existing package." },
        { root / "Linked" / "Song.plvp", "Recording project paths cannot follow symbolic links." },
        { root / "file" / "Song.plvp", "Recording project parent is not a directory." },
        { root / "Missing" / "Song.plvp", "Recording storage directory is unavailable." },
        { root / "Music" / ".." / "Song.plvp", "Recording project paths cannot traverse parent folders." },
        { {}, "Recording project path is empty." },
    };
    // Streaming the destination into the failure output names the case that failed.
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { requireRecordingProjectDestination(c.destination); }), c.expected)
            << c.destination;
}

TEST_F(RecordingStorageTest, WindowsStateDocumentsLieBesideOrInsideTheProject)
{
    // A package keeps the document inside itself, and an upper-case extension still counts as a
    // package; the paths need not exist.
    EXPECT_EQ(windowsStatePath("/m/Song.plvp", "abc"), fs::path("/m/Song.plvp/WindowsState/abc.plvw"));
    EXPECT_EQ(windowsStatePath("/m/Song.PLVP", "abc"), fs::path("/m/Song.PLVP/WindowsState/abc.plvw"));
    // A single-file project keeps its document in a hidden sibling folder named after the file.
    EXPECT_EQ(windowsStatePath("/m/Song.plv", "abc"), fs::path("/m/.Song.plv.windows-state/abc.plvw"));
}

TEST_F(RecordingStorageTest, SourcesMustBeRegularFiles)
{
    // Five bytes, so the reported size can be checked exactly.
    tests::writeTestFile(root / "file", "12345");
    fs::create_directory(root / "folder");
    fs::create_symlink(root / "file", root / "link");
    EXPECT_EQ(inspectRecordingSource(root / "file").size, 5);
    EXPECT_EQ(outcome([&] { (void)inspectRecordingSource(root / "folder"); }),
              "Recording source is not a regular file.");
    EXPECT_EQ(outcome([&] { (void)inspectRecordingSource(root / "link"); }),
              "Recording project paths cannot follow symbolic links.");
    // A failing system call reports its errno number in brackets after the operation's name.
    EXPECT_EQ(outcome([&] { (void)inspectRecordingSource(root / "missing"); }),
              "Inspect recording source [" + std::to_string(ENOENT) + "]");
    EXPECT_TRUE(recordingProjectItemExists(root / "file"));
    EXPECT_FALSE(recordingProjectItemExists(root / "missing"));
    // Both calls use the same arguments apart from the path, so the missing file alone gives
    // nullopt instead of a digest.
    EXPECT_EQ(optionalProjectFileDigest(root / "missing", 10, {}), std::nullopt);
    EXPECT_TRUE(optionalProjectFileDigest(root / "file", 10, {}).has_value());
}

TEST_F(RecordingStorageTest, ATreeIsCheckedToEightFoldersBelowItsTop)
{
    // Builds tree/d0/…/d7, eight folders below the top.
    fs::path deepest = root / "tree";
    for (int level = 0; level < 8; ++level)
        deepest /= "d" + std::to_string(level);
    fs::create_directories(deepest);
    tests::writeTestFile(deepest / "file", "x");
    std::vector<std::string> steps;
    // The recording helper collects the step names the flush reports.
    EXPECT_EQ(outcome([&] { flushProjectDirectory(root / "tree", recording(steps)); }), "accepted");
    EXPECT_EQ(steps.size(), 9u); // one per entry: eight folders and the file
    EXPECT_EQ(steps.front(), "flush-project-directory");

    // A ninth level, one more than the limit.
    fs::create_directory(deepest / "d8");
    EXPECT_EQ(outcome([&] { flushProjectDirectory(root / "tree", {}); }),
              "Recording project nesting is too deep.");
    // Removed so that each case below starts from a tree of the accepted depth.
    fs::remove(deepest / "d8");

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string expected;
    };
    // Each case adds one entry to the deepest folder. The loop then removes all three names,
    // whichever was made, and removing a name that is not there is not an error.
    const std::vector<Case> cases = {
        { "link to a folder", [&] { fs::create_directory_symlink(root, deepest / "up"); },
          "Recording project paths cannot follow symbolic links." },
        { "link to a file", [&] { fs::create_symlink(deepest / "file", deepest / "alias"); },
          "Recording project paths cannot follow symbolic links." },
        { "pipe", [&] { ASSERT_EQ(::mkfifo((deepest / "pipe").c_str(), 0600), 0); },
          "Recording source is not a regular file." },
    };
    for (const Case& c : cases)
    {
        c.arrange();
        EXPECT_EQ(outcome([&] { flushProjectDirectory(root / "tree", {}); }), c.expected) << c.name;
        for (const char* name : { "up", "alias", "pipe" })
            fs::remove(deepest / name);
    }

    // Arms the directory-flush fault with count 3 and EIO; the error number shows up in the
    // brackets of the message.
    platform::detail::armFileFault(platform::FileFault::directoryFlush, 3, EIO);
    EXPECT_EQ(outcome([&] { flushProjectDirectory(root / "tree", {}); }), "Flush recording directory [5]");
}

TEST_F(RecordingStorageTest, PublicationNeverReplacesADestination)
{
    // The staged folder carries new content and the existing destination carries old content, so
    // an overwrite would be visible.
    fs::create_directory(root / "staged");
    tests::writeTestFile(root / "staged" / "Project.plv", "new");
    fs::create_directory(root / "Existing.plvp");
    tests::writeTestFile(root / "Existing.plvp" / "Project.plv", "old");

    // The refusal reports EEXIST, and the next line shows the old content is untouched.
    EXPECT_EQ(outcome([&] { publishExclusive(root / "staged", root / "Existing.plvp"); }),
              "Publish new recording project [" + std::to_string(EEXIST) + "]");
    EXPECT_EQ(tests::readTestFile(root / "Existing.plvp" / "Project.plv"), "old");
    // A fresh destination is accepted, and the staged folder is moved there rather than copied.
    publishExclusive(root / "staged", root / "New.plvp");
    EXPECT_EQ(tests::readTestFile(root / "New.plvp" / "Project.plv"), "new");
    EXPECT_FALSE(fs::exists(root / "staged"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
