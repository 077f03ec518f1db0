/*
 * Tests the self-check expect helper and ScopedDirectory. expect throws its text as runtime_error
 * only when its condition is false. A ScopedDirectory removes its own tree when destroyed without
 * following links out of it. It refuses with invalid_argument any path that is empty, relative,
 * the root, the home or temporary folder, or above home, however that path is spelled or linked.
 */
#include "selfcheck/support/ScopedDirectory.h"
#include "selfcheck/support/Expect.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace quillvane_test
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
namespace tests = quillvane::tests;

TEST(SelfCheckSupport, ExpectThrowsItsTextOnlyWhenTheConditionFails)
{
    EXPECT_NO_THROW(expect(true, "x"));
    try
    {
        expect(false, "x");
        FAIL() << "no throw";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "x");
    }
}

TEST(SelfCheckSupport, AScopedDirectoryRemovesItsTreeButNothingItLinksTo)
{
    tests::TemporaryDirectory folder;
    fs::create_directories(folder / "outside");
    tests::writeTestFile(folder / "outside" / "precious.txt", "keep");
    const fs::path tree = folder / "check";
    {
        const ScopedDirectory scoped(tree);
        EXPECT_EQ(scoped.path(), tree);
        fs::create_directories(tree / "a" / "b");
        tests::writeTestFile(tree / "a" / "b" / "c.txt", "x");
        // A directory link inside the tree to a folder outside it; removing the tree must delete
        // only the link.
        fs::create_directory_symlink(folder / "outside", tree / "a" / "linked");
    }
    // symlink_status, so a leftover dangling link at the path would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(tests::readTestFile(folder / "outside" / "precious.txt"), "keep");
}

TEST(SelfCheckSupport, AScopedDirectoryRefusesPathsItMustNeverRemove)
{
    tests::TemporaryDirectory home;
    tests::TemporaryDirectory temporary;
    fs::create_directories(home / "inside");
    const tests::ScopedEnvironmentVariable homeVariable("HOME", home.path().string());
    const tests::ScopedEnvironmentVariable temporaryVariable("TMPDIR", temporary.path().string());
    // home / "" adds a trailing slash and inside/.. leads back to home; both spell the home
    // folder.
    for (const fs::path& refused :
         { fs::path(), fs::path("rel"), fs::path("/"), fs::path("//"), home.path(), home.path() / "",
           home.path() / "inside" / "..", temporary.path(), home.path().parent_path() })
        EXPECT_THROW(ScopedDirectory { refused }, std::invalid_argument) << refused;
    // The refused constructions removed nothing.
    EXPECT_TRUE(fs::exists(home.path()));
    EXPECT_TRUE(fs::exists(temporary.path()));

    // A link that leads to the home folder is the home folder.
    fs::create_directory_symlink(home.path(), temporary / "to-home");
    EXPECT_THROW(ScopedDirectory { temporary / "to-home" }, std::invalid_argument);

    // The temporary ScopedDirectory is destroyed at the end of the statement, so home/inside is
    // already gone on the next line.
    EXPECT_NO_THROW(ScopedDirectory { home / "inside" });
    EXPECT_FALSE(fs::exists(home / "inside"));
    // A path that does not exist yet is accepted.
    EXPECT_NO_THROW(ScopedDirectory { temporary / "run" });
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane_test
