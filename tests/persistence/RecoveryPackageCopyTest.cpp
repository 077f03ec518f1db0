/*
 * Tests copying recovery packages and the calls that flush them to disk. A fixture subclass adds a
 * target folder and can save a plain .plv project with takes, whose state lies in hidden sibling
 * folders. The tests cover when a plain file must become a .plvp package and which media a package
 * copy carries. They also cover refusal of symbolic links, including one swapped in through a test
 * hook after the check. The free-space reserve for each copy is checked, and flush failures are
 * injected through the platform's file-fault switch.
 */
#include "persistence/RecoveryPackageCopy.h"
#include "persistence/RecoveryDurability.h"
#include "persistence/RecoveryPackageContents.h"
#include "platform/FileFaults.h"
#include "recording/RecordingStateLoad.h"

#include "RecoveryPackageFixture.h"
#include "recording/RecordingSessionFixture.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Adds a target folder under the base fixture's root. The base is built first, so root is ready
// when target is initialised.
class RecoveryPackageCopyTest : public testing::RecoveryPackageTest
{
protected:
    fs::path target = root / "target";

    RecoveryPackageCopyTest() { fs::create_directory(target); }

    // A plain project file saved with takes: its Recording State lies beside it.
    fs::path plainRecordingProject()
    {
        // Saves root/Song.plv through the recording save path with the session's takes. A nonzero
        // status is rethrown, so a broken setup stops the test.
        fs::create_directory(root / "work");
        const testing::RecordingSessionParts parts(root / "work");
        RecordingSavePlan plan;
        plan.song = std::make_shared<const Song>(testing::recordingBaseSong());
        plan.session = parts.session(parts.state);
        plan.main = testing::newTarget(root / "Song.plv", 100);
        const RecordingSaveResult saved = saveRecordingProject(plan, {});
        if (saved.status != 0)
            throw std::runtime_error(saved.message);
        return root / "Song.plv";
    }
};

TEST_F(RecoveryPackageCopyTest, APlainProjectWithTakesBecomesAPortablePackage)
{
    const fs::path source = plainRecordingProject();
    // A plain file with companion state cannot be copied to a .plv name. Nothing is left at the
    // refused destination.
    EXPECT_EQ(failure([&] { copyRecoveryPackage(source, target / "Copy-project.plv"); }),
              "Embedded recording projects with supplemental state require a portable .plvp checkpoint.");
    EXPECT_FALSE(fs::exists(target / "Copy-project.plv"));

    // The upper-case .PLVP name is accepted as a package. The copy holds the document as
    // Project.plv, plus RecordingState and WindowsState folders.
    const fs::path copy = target / "Copy-project.PLVP";
    copyRecoveryPackage(source, copy);
    EXPECT_EQ(tests::readTestFile(copy / "Project.plv"), tests::readTestFile(source));
    EXPECT_TRUE(fs::is_directory(copy / "RecordingState"));
    EXPECT_TRUE(fs::is_directory(copy / "WindowsState"));
    EXPECT_EQ(loadRecordingState(copy, {}).status, RecordingStateLoadStatus::loaded);
    // The copied document is readable and writable by its owner only.
    EXPECT_EQ(fs::status(copy / "Project.plv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Without companions a plain file stays a plain file.
    fs::remove_all(root / ".Song.plv.recording-state");
    fs::remove_all(root / ".Song.plv.windows-state");
    // With both siblings removed, the plain file has no companion state, so a .plv copy is allowed
    // and is byte-identical.
    copyRecoveryPackage(source, target / "Bare-project.plv");
    EXPECT_EQ(tests::readTestFile(target / "Bare-project.plv"), tests::readTestFile(source));
}

TEST_F(RecoveryPackageCopyTest, APackageCarriesOnlyTheMediaItsMusicQuotes)
{
    const fs::path source = writePackage(songWithMedium(), root / "Song.plvp");
    const std::string quoted = mediaName(source);
    // A valid digest name the music does not quote. The copy must leave it behind while copying
    // the nested Extra folder whole.
    const std::string stray = std::string(64, 'e') + ".pcm";
    tests::writeTestFile(source / "Media" / stray, "not quoted");
    fs::create_directories(source / "Extra" / "Inner");
    tests::writeTestFile(source / "Extra" / "Inner" / "note.txt", "kept");

    copyRecoveryPackage(source, target / "A-project.plvp");
    EXPECT_TRUE(fs::exists(target / "A-project.plvp" / "Media" / quoted));
    EXPECT_FALSE(fs::exists(target / "A-project.plvp" / "Media" / stray));
    EXPECT_EQ(tests::readTestFile(target / "A-project.plvp" / "Extra" / "Inner" / "note.txt"), "kept");
    // Matching listings show that every supplemental folder and file hash survives the copy.
    EXPECT_EQ(listSupplementalFiles(source), listSupplementalFiles(target / "A-project.plvp"));
    // Copying onto an existing package fails in create_directory rather than merging into it.
    EXPECT_EQ(
        failure([&] { copyRecoveryPackage(source, target / "A-project.plvp"); }).find("create_directory") !=
            std::string::npos,
        true);

    // A quoted medium that is absent is skipped; no "Media" at all is refused.
    fs::remove(source / "Media" / quoted);
    // With its quoted medium deleted, the copy still succeeds and gets an empty Media folder.
    copyRecoveryPackage(source, target / "B-project.plvp");
    EXPECT_TRUE(fs::is_empty(target / "B-project.plvp" / "Media"));
    fs::remove_all(source / "Media");
    EXPECT_EQ(failure([&] { copyRecoveryPackage(source, target / "C-project.plvp"); }),
              "Recovery media folder is missing or redirected.");
    // A Media folder that is a link to another folder is refused like a missing one.
    fs::create_directory_symlink(target / "A-project.plvp" / "Media", source / "Media");
    EXPECT_EQ(failure([&] { copyRecoveryPackage(source, target / "D-project.plvp"); }),
              "Recovery media folder is missing or redirected.");
}

TEST_F(RecoveryPackageCopyTest, LinksAnywhereInTheTreeAreRefused)
{
    // The secret lies outside the package, so following the link would copy its contents.
    const fs::path secret = root / "secret.txt";
    tests::writeTestFile(secret, "private");
    const fs::path source = writePackage(songWithMedium(), root / "Song.plvp");
    fs::create_directories(source / "Extra");
    fs::create_symlink(secret, source / "Extra" / "link.txt");
    const char* unsupported = "Recovery storage contains an unsupported file or symbolic link.";
    // The copy is refused without recreating the link at the destination, and syncing the tree
    // refuses it too.
    EXPECT_EQ(failure([&] { copyRecoveryPackage(source, target / "A-project.plvp"); }), unsupported);
    EXPECT_FALSE(fs::exists(target / "A-project.plvp" / "Extra" / "link.txt"));
    EXPECT_EQ(failure([&] { syncRecoveryTree(source); }),
              "Recovery durability cannot follow a redirected file.");

    fs::remove(source / "Extra" / "link.txt");
    // A directory link is refused both inside a tree copy and when passed directly as a file to
    // copy. Syncing a missing path fails with the same message as a redirected one.
    fs::create_directory_symlink(root, source / "Extra" / "folder");
    EXPECT_EQ(failure([&] { copyRecoveryTree(source / "Extra", target / "Extra"); }), unsupported);
    EXPECT_EQ(failure([&] { copyRecoveryFile(source / "Extra" / "folder", target / "x"); }), unsupported);
    EXPECT_EQ(failure([&] { syncRecoveryTree(root / "missing"); }),
              "Recovery durability cannot follow a redirected file.");
}

TEST_F(RecoveryPackageCopyTest, AFileSwappedForALinkAfterItsCheckIsNeverFollowed)
{
    const fs::path secret = root / "secret.txt";
    tests::writeTestFile(secret, "private");
    const fs::path source = root / "Song-project.plv";
    tests::writeTestFile(source, "music");
    // The hook runs right after the source path is checked and swaps the file for a link to the
    // secret. The copy must then fail in copy_file instead of reading through the link. The
    // previous hook is restored before any expectation runs.
    auto previous = detail::exchangeRecoveryCopyHook(
        [&](const fs::path& checked)
        {
            fs::remove(checked);
            fs::create_symlink(secret, checked);
        });
    const std::string refused = failure([&] { copyRecoveryFile(source, target / "Copy-project.plv"); });
    (void)detail::exchangeRecoveryCopyHook(std::move(previous));
    // The error names the failing copy_file step and the destination, and no destination file is
    // left behind.
    EXPECT_NE(refused.find("copy_file"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Copy-project.plv"), std::string::npos) << refused;
    EXPECT_FALSE(fs::exists(target / "Copy-project.plv"));
}

TEST_F(RecoveryPackageCopyTest, EachCopyKeepsSixteenMebibytesFree)
{
    const fs::path source = root / "Song-project.plv";
    tests::writeTestFile(source, std::string(1000, 'x'));
    // A copy needs the file's size plus a reserve of 16 MiB, that is 16,777,216 bytes. With 1000 +
    // 16,777,215 bytes reported free, the copy is refused before anything is written. One byte
    // more and it succeeds.
    platform::detail::reportFreeSpace(1000 + 16'777'215);
    EXPECT_EQ(failure([&] { copyRecoveryFile(source, target / "A-project.plv"); }),
              "Not enough disk space to prepare recovery history.");
    EXPECT_FALSE(fs::exists(target / "A-project.plv"));
    platform::detail::reportFreeSpace(1000 + 16'777'216);
    copyRecoveryFile(source, target / "A-project.plv");
    EXPECT_EQ(tests::readTestFile(target / "A-project.plv"), std::string(1000, 'x'));
    // An existing destination is never overwritten.
    EXPECT_NE(failure([&] { copyRecoveryFile(source, target / "A-project.plv"); }).find("copy_file"),
              std::string::npos);
}

TEST_F(RecoveryPackageCopyTest, DurabilityConfirmsAndFlushesEveryFolder)
{
    const fs::path package = writePackage(songWithMedium(), root / "Song.plvp");
    // A freshly written package flushes without error, and syncRecoveryDirectories accepts the
    // same folder passed twice.
    EXPECT_EQ(failure([&] { syncRecoveryTree(package); }), "accepted");
    syncRecoveryDirectories(root, root);

    // With the fault armed for the first directory flush, syncRecoveryEntry fails. Its
    // system_error keeps EIO as the code and carries a fixed message prefix.
    platform::detail::armFileFault(platform::FileFault::directoryFlush, 1, EIO);
    try
    {
        syncRecoveryEntry(root, true);
        // Reached only if no exception was thrown.
        ADD_FAILURE() << "the failed flush was not reported";
    }
    catch (const std::system_error& error)
    {
        EXPECT_EQ(error.code().value(), EIO);
        EXPECT_TRUE(std::string(error.what()).starts_with("Flush recovery storage before publication"));
    }
    // The second folder is flushed too, not only confirmed.
    platform::detail::armFileFault(platform::FileFault::directoryFlush, 2, EIO);
    EXPECT_TRUE(failure([&] { syncRecoveryDirectories(root, package); })
                    .starts_with("Flush recovery storage before publication"));
    // Arming the first flush again shows that syncing the Media subtree flushes a folder and
    // reports the failure.
    platform::detail::armFileFault(platform::FileFault::directoryFlush, 1, EIO);
    EXPECT_TRUE(failure([&] { syncRecoveryTree(package / "Media"); })
                    .starts_with("Flush recovery storage before publication"));

    // A link to a folder is refused with a redirection message when flushed as a directory. When
    // flushed as a file, it fails at the open step instead.
    fs::create_directory_symlink(package, root / "linked");
    EXPECT_EQ(failure([&] { syncRecoveryEntry(root / "linked", true); }),
              "Recovery publication directory is redirected or missing.");
    EXPECT_TRUE(failure([&] { syncRecoveryEntry(root / "linked", false); })
                    .starts_with("Open recovery storage for durable publication"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage
