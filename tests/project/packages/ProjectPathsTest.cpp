/*
 * Checks the project path rules against real folders, links and manifests made in temporary
 * directories. The rules covered are name validation, resolution to an absolute path, refusal of
 * paths inside a package, checks on an existing package's manifest, the per-destination save lock
 * and where windows state is kept. Every check runs through refusalOf, which turns a thrown
 * std::runtime_error into its message and a normal return into "accepted". Each expectation is
 * therefore one string comparison, whether the check should pass or fail.
 */
#include "project/packages/ProjectPaths.h"

#include "project/support/MediaTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Refusal messages shared by several tests below; they must match the thrown text exactly.
constexpr const char* chooseName = "Choose a project name before saving or opening.";
constexpr const char* unrelatedFolder =
    "Choose a new package or an existing Quillvane package, not an unrelated folder.";
constexpr const char* lockText =
    "Cannot start this save. Another Quillvane window may be saving the same project, "
    "or the destination is not writable. Wait for that save to finish and try again.";

// Catches only std::runtime_error, so any other exception escapes and fails the test instead of
// being reported as a refusal.
std::string refusalOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

TEST(ProjectPaths, NamesThatCannotBeAProjectAreRefused)
{
    // Empty, trailing slash, "." and ".." all leave no usable final name, and both resolving and
    // validating must give the same message for them.
    for (const char* path : { "", "Songs/", "Songs/.", "Songs/..", "." })
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(refusalOf([&] { (void)resolveProjectPath(path); }), chooseName);
        EXPECT_EQ(refusalOf([&] { validateProjectPathName(path); }), chooseName);
    }
    // The explicit length 9 keeps the embedded NUL; built from the bare literal, the string would
    // stop at "So".
    EXPECT_EQ(refusalOf([] { validateProjectPathName(std::string("So\0ng.plv", 9)); }),
              "Project paths cannot contain NUL bytes.");
}

TEST(ProjectPaths, ResolvingGivesAnAbsolutePathWithARealParent)
{
    tests::TemporaryDirectory folder;
    fs::create_directory(folder / "real");
    // The link lets the test show that the parent is resolved through links.
    fs::create_directory_symlink(folder / "real", folder / "linked");

    const fs::path resolved = resolveProjectPath(folder / "linked" / "." / "Song.plvp");
    // The temporary folder itself is canonicalised, because it may sit under a link; "linked" and
    // "." must both be gone from the result.
    EXPECT_EQ(resolved, fs::canonical(folder.path()) / "real" / "Song.plvp");
    // The name itself is kept as it is, a link or not.
    fs::create_directory_symlink(folder / "real", folder / "Other.plvp");
    // Even when the final name is a directory link, resolving keeps that name as given.
    EXPECT_EQ(resolveProjectPath(folder / "Other.plvp").filename(), "Other.plvp");
}

TEST(ProjectPaths, TheManifestInsideAPackageIsNotAProject)
{
    tests::TemporaryDirectory folder;
    // The upper-case ".PLVP" and "project.PLV" show that the package and manifest names are
    // matched without regard to case.
    fs::create_directories(folder / "Song.PLVP" / "Mix");
    EXPECT_EQ(refusalOf([&] { validateProjectPathName(folder / "Song.PLVP" / "project.PLV"); }),
              "Select the containing .plvp project package instead of its internal Project.plv file.");

    // Elsewhere in a package the name passes; the walk up the folders refuses it.
    const fs::path nested = folder / "Song.PLVP" / "Mix" / "Other.plv";
    // A name check alone does not look at the folders above the name; only rejectPathInsidePackage
    // walks up to find the package.
    EXPECT_EQ(refusalOf([&] { validateProjectPathName(nested); }), "accepted");
    EXPECT_EQ(refusalOf([&] { rejectPathInsidePackage(nested); }),
              "Choose a project beside the existing .plvp package, not inside it.");
    // The manifest path itself is also refused by the walk, with the same message as any other
    // path inside the package.
    EXPECT_EQ(refusalOf([&] { rejectPathInsidePackage(folder / "Song.PLVP" / "Project.plv"); }),
              "Choose a project beside the existing .plvp package, not inside it.");

    // A package beside others, and a Project.plv in an ordinary folder, are fine.
    EXPECT_EQ(refusalOf([&] { rejectPathInsidePackage(folder / "Song.plvp"); }), "accepted");
    // A file named Project.plv is only refused when its parent is a package.
    EXPECT_EQ(refusalOf([&] { validateProjectPathName(folder / "Project.plv"); }), "accepted");
}

// One manifest scenario for validateExistingPackage: a trace label, the manifest text to write (or
// none), and the expected outcome.
struct ExistingFolderCase
{
    const char* name;
    const char* manifest; // null: no manifest
    const char* expected;
};

TEST(ProjectPaths, AnExistingFolderMustHoldAReadableManifestOfAKnownVersion)
{
    // Versions 1 and 13 pass, 0 and 15 are refused, text after the version line is ignored, and a
    // missing newline is accepted. A different leading word gives the damaged-project message
    // instead.
    const ExistingFolderCase cases[] = {
        { "version 13", "QUILLVANE_PROJECT 13\nTITLE", "accepted" },
        { "version 1", "QUILLVANE_PROJECT 1", "accepted" },
        { "version 15", "QUILLVANE_PROJECT 15\n",
          "This package uses an unsupported Quillvane version. Save under a new name to preserve it." },
        { "version 0", "QUILLVANE_PROJECT 0\n",
          "This package uses an unsupported Quillvane version. Save under a new name to preserve it." },
        { "empty manifest", "",
          "The existing package has no readable Quillvane manifest. Choose a new project name." },
        { "other document", "HELLO 13\n", "Damaged project: expected 'QUILLVANE_PROJECT'." },
        { "no manifest", nullptr, unrelatedFolder },
    };
    for (const ExistingFolderCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        tests::TemporaryDirectory folder;
        // Without a manifest the folder counts as unrelated, even though it exists.
        if (testCase.manifest != nullptr)
            tests::writeTestFile(folder / "Project.plv", testCase.manifest);
        EXPECT_EQ(refusalOf([&] { validateExistingPackage(folder.path()); }), testCase.expected);
    }
}

// The outcomes are kept apart: a linked package, a file posing as a package, a manifest reached
// through a link, and a manifest that is a folder each get the unrelated-folder message, and only
// Real.plvp passes.
TEST(ProjectPaths, AnExistingPackageCannotBeALinkOrAFileOrLeadToItsManifestThroughALink)
{
    tests::TemporaryDirectory folder;
    fs::create_directory(folder / "Real.plvp");
    tests::writeTestFile(folder / "Real.plvp" / "Project.plv", "QUILLVANE_PROJECT 13\n");
    fs::create_directory_symlink(folder / "Real.plvp", folder / "Linked.plvp");
    tests::writeTestFile(folder / "File.plvp", "QUILLVANE_PROJECT 13\n");
    fs::create_directory(folder / "Redirected.plvp");
    fs::create_symlink(folder / "Real.plvp" / "Project.plv", folder / "Redirected.plvp" / "Project.plv");
    fs::create_directory(folder / "Folder.plvp");
    fs::create_directory(folder / "Folder.plvp" / "Project.plv");

    EXPECT_EQ(refusalOf([&] { validateExistingPackage(folder / "Real.plvp"); }), "accepted");
    EXPECT_EQ(refusalOf([&] { validateExistingPackage(folder / "Linked.plvp"); }), unrelatedFolder);
    EXPECT_EQ(refusalOf([&] { validateExistingPackage(folder / "File.plvp"); }), unrelatedFolder);
    EXPECT_EQ(refusalOf([&] { validateExistingPackage(folder / "Redirected.plvp"); }), unrelatedFolder);
    EXPECT_EQ(refusalOf([&] { validateExistingPackage(folder / "Folder.plvp"); }), unrelatedFolder);
}

TEST(ProjectPaths, TheSaveLockKeepsASecondSaveOutAndDisappearsWithTheFirst)
{
    tests::TemporaryDirectory folder;
    const fs::path destination = folder / "Song.plvp";
    // The lock is a hidden sibling in the destination's parent folder, named after the destination
    // plus ".windows-save.lock".
    const fs::path lockFile = folder / ".Song.plvp.windows-save.lock";
    {
        // The lock lives as long as this object; the inner scope ends it.
        const platform::ExclusiveLockFile first = acquireWindowsSaveLock(destination);
        EXPECT_TRUE(fs::exists(lockFile));
        // A second acquire from the same process is refused while the first is held, so the lock
        // is exclusive even inside one process.
        EXPECT_EQ(refusalOf([&] { (void)acquireWindowsSaveLock(destination); }), lockText);
        // A different destination in the same folder has a lock of its own.
        EXPECT_EQ(refusalOf([&] { (void)acquireWindowsSaveLock(folder / "Other.plv"); }), "accepted");
    }
    // Destroying the holder removes the lock file, and the destination can then be locked again.
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_EQ(refusalOf([&] { (void)acquireWindowsSaveLock(destination); }), "accepted");
    // A parent folder that does not exist gives the same message, because the lock file cannot be
    // created there.
    EXPECT_EQ(refusalOf([&] { (void)acquireWindowsSaveLock(folder / "Missing" / "Song.plvp"); }), lockText);
}

TEST(ProjectPaths, TheWindowsStateFolderOfEachForm)
{
    // The package form keeps state inside the package, and the single-file form uses a hidden
    // sibling; a bare relative name gets "." as its parent.
    EXPECT_EQ(windowsStateDirectory("/music/Song.plvp", true), fs::path("/music/Song.plvp/WindowsState"));
    EXPECT_EQ(windowsStateDirectory("/music/Demo.plv", false), fs::path("/music/.Demo.plv.windows-state"));
    EXPECT_EQ(windowsStateDirectory("Demo.plv", false), fs::path("./.Demo.plv.windows-state"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
