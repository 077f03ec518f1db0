/*
 * Checks the thin wrappers over rename, link, unlink and rmdir against a real temporary folder.
 * Each wrapper returns 0 or -1 and sets errno. The tests pin down which error each refusal reports
 * and that a refused call leaves both source and target untouched. inode numbers show whether a
 * name now points at the same file rather than a copy.
 */
#include "platform/FileOperations.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

// Uses lstat, so for a symlink the link's own inode is returned. If the call fails, the check is
// recorded and the zeroed status gives inode 0.
ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

TEST(RenameNoReplace, RefusesExistingFilesAndFoldersLeavingBoth)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "from", "new");
    tests::writeTestFile(temporary / "existing", "old");
    std::filesystem::create_directory(temporary / "folder");
    std::filesystem::create_directory(temporary / "emptyFolder");
    std::filesystem::create_directory(temporary / "stagedFolder");

    struct Case
    {
        std::filesystem::path from;
        std::filesystem::path to;
    };
    // A file onto a file, a file onto a folder, a folder onto an empty folder (which plain rename
    // would replace) and a folder onto a file must all be refused with EEXIST.
    const Case cases[] = {
        { temporary / "from", temporary / "existing" },
        { temporary / "from", temporary / "folder" },
        { temporary / "stagedFolder", temporary / "emptyFolder" },
        { temporary / "stagedFolder", temporary / "existing" },
    };
    for (const Case& c : cases)
    {
        errno = 0;
        EXPECT_EQ(renameNoReplace(c.from, c.to), -1) << c.from << " -> " << c.to;
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(tests::readTestFile(temporary / "from"), "new");
    EXPECT_EQ(tests::readTestFile(temporary / "existing"), "old");
    EXPECT_TRUE(std::filesystem::is_directory(temporary / "stagedFolder"));
    EXPECT_TRUE(std::filesystem::is_directory(temporary / "emptyFolder"));
}

TEST(RenameNoReplace, MovesFilesAndFoldersToFreeNames)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "from", "content");
    std::filesystem::create_directories(temporary / "staged/inner");
    std::filesystem::create_directory(temporary / "other");

    // The target may be in another folder. A moved folder keeps its contents, as published/inner
    // shows.
    ASSERT_EQ(renameNoReplace(temporary / "from", temporary / "other/to"), 0);
    EXPECT_EQ(tests::readTestFile(temporary / "other/to"), "content");
    EXPECT_FALSE(std::filesystem::exists(temporary / "from"));
    ASSERT_EQ(renameNoReplace(temporary / "staged", temporary / "published"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(temporary / "published/inner"));

    errno = 0;
    EXPECT_EQ(renameNoReplace(temporary / "missing", temporary / "x"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(RenameReplacing, ReplacesTheTargetWhole)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "staged", "new content");
    tests::writeTestFile(temporary / "target", "old");
    const ino_t stagedInode = inodeOf(temporary / "staged");

    ASSERT_EQ(renameReplacing(temporary / "staged", temporary / "target"), 0);
    EXPECT_EQ(tests::readTestFile(temporary / "target"), "new content");
    // The same inode shows that the target name now refers to the staged file itself, not a copy
    // of its bytes.
    EXPECT_EQ(inodeOf(temporary / "target"), stagedInode);
    EXPECT_FALSE(std::filesystem::exists(temporary / "staged"));

    errno = 0;
    // An empty source path is refused with EINVAL rather than being looked up.
    EXPECT_EQ(renameReplacing("", temporary / "target"), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(CreateHardLink, GivesASecondNameAndRefusesAnExistingOne)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "staged", "media");
    tests::writeTestFile(temporary / "taken", "other");

    ASSERT_EQ(createHardLink(temporary / "staged", temporary / "published"), 0);
    // Both names share one inode, so they are one file with two names.
    EXPECT_EQ(inodeOf(temporary / "published"), inodeOf(temporary / "staged"));
    errno = 0;
    EXPECT_EQ(createHardLink(temporary / "staged", temporary / "taken"), -1);
    EXPECT_EQ(errno, EEXIST);
    // A refused link leaves the file already holding that name unchanged.
    EXPECT_EQ(tests::readTestFile(temporary / "taken"), "other");
}

TEST(RemoveAndDelete, ReportMissingEntries)
{
    tests::TemporaryDirectory temporary;
    tests::writeTestFile(temporary / "file", "x");
    std::filesystem::create_directories(temporary / "full/inner");

    EXPECT_EQ(deleteFile(temporary / "file"), 0);
    EXPECT_FALSE(std::filesystem::exists(temporary / "file"));
    errno = 0;
    EXPECT_EQ(deleteFile(temporary / "file"), -1);
    EXPECT_EQ(errno, ENOENT);

    errno = 0;
    // removeDirectory removes only empty folders: the non-empty one reports ENOTEMPTY and stays in
    // place until its child is gone.
    EXPECT_EQ(removeDirectory(temporary / "full"), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(removeDirectory(temporary / "full/inner"), 0);
    errno = 0;
    EXPECT_EQ(removeDirectory(temporary / "full/inner"), -1);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
