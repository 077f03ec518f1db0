/*
 * Checks that a ScopedFolderPath removes its folder tree when it leaves scope without following a
 * directory link inside it, and that isRemovableScopedFolder refuses empty, relative, root-like
 * and home paths.
 */
#include "recording/support/ScopedFolderPath.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

TEST(ScopedFolderPath, RemovesItsTreeButNeverThroughALink)
{
    const tests::TemporaryDirectory scratch;
    const tests::TemporaryDirectory outside;
    // This file lies outside the scoped folder and must survive, which proves the link was removed
    // rather than followed.
    std::ofstream(outside / "keep.txt") << "outside";
    const fs::path folder = scratch / "private";
    {
        const ScopedFolderPath scoped(folder);
        fs::create_directories(folder / "inner");
        std::ofstream(folder / "inner" / "take.wav") << "data";
        // The link points at the outside directory, so deleting through it would take keep.txt
        // with it.
        fs::create_directory_symlink(outside.path(), folder / "inner" / "link");
    }
    // symlink_status is used so that a leftover dangling link at this path would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // Already gone: nothing to report.
    {
        const ScopedFolderPath scoped(folder);
    }
}

TEST(ScopedFolderPath, NeverRemovesAnEmptyRelativeRootOrHomePath)
{
    // After dots and repeated slashes are resolved, each of the last four names the root
    // directory.
    for (const char* path : { "", "relative/folder", "/", "//", "/.", "/tmp/.." })
        EXPECT_FALSE(isRemovableScopedFolder(path)) << path;
    // Only checked when HOME is set and absolute; the trailing-slash form must not slip past the
    // check.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    {
        EXPECT_FALSE(isRemovableScopedFolder(home));
        EXPECT_FALSE(isRemovableScopedFolder(std::string(home) + "/"));
    }
    // A plain absolute subfolder is accepted, so the check does not simply refuse everything.
    EXPECT_TRUE(isRemovableScopedFolder("/tmp/quillvane-scratch"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
