/*
 * Tests removeDirectoryTree, which deletes a folder with everything in it and returns 0. Symlinks
 * inside the tree are removed as links, and what they point at outside the tree is left intact. A
 * root that is itself a link, a plain file or a missing path also returns 0.
 */
#include "platform/RemoveTree.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

TEST(RemoveTree, RemovesATreeButNeverWhatItsLinksLeadTo)
{
    tests::TemporaryDirectory folder;
    fs::create_directories(folder / "outside" / "kept");
    tests::writeTestFile(folder / "outside" / "kept" / "precious.txt", "keep");
    tests::writeTestFile(folder / "outside" / "also-precious.txt", "keep");

    const fs::path tree = folder / "Song.plvp.save-abc123";
    fs::create_directories(tree / "Media" / "deeper");
    tests::writeTestFile(tree / "Project.plv", "text");
    tests::writeTestFile(tree / "Media" / "deeper" / "a.pcm", "pcm");
    fs::create_directory_symlink(folder / "outside", tree / "Media" / "linked-folder");
    fs::create_symlink(folder / "outside" / "also-precious.txt", tree / "linked-file");

    ASSERT_EQ(removeDirectoryTree(tree), 0);
    // symlink_status checks the name without following it, so a link left behind at the root would
    // also fail this check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(tests::readTestFile(folder / "outside" / "kept" / "precious.txt"), "keep");
    // Both the folder link and the file link pointed outside the tree; their targets still hold
    // their contents.
    EXPECT_EQ(tests::readTestFile(folder / "outside" / "also-precious.txt"), "keep");
}

TEST(RemoveTree, AFinalLinkIsRemovedAsALinkAndNothingThereIsNoFailure)
{
    tests::TemporaryDirectory folder;
    fs::create_directory(folder / "target");
    tests::writeTestFile(folder / "target" / "file", "keep");
    fs::create_directory_symlink(folder / "target", folder / "link");

    EXPECT_EQ(removeDirectoryTree(folder / "link"), 0);
    // Only the link is removed: the folder it led to and the file inside it remain.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
    EXPECT_TRUE(fs::exists(folder / "target" / "file"));
    // A missing path counts as already removed rather than as an error.
    EXPECT_EQ(removeDirectoryTree(folder / "missing"), 0);
    tests::writeTestFile(folder / "plain", "x");
    EXPECT_EQ(removeDirectoryTree(folder / "plain"), 0);
    EXPECT_FALSE(fs::exists(folder / "plain"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
