/*
 * Checks how `ensureRecordingWorkspace` creates and vets the user's recording folder under
 * HOME/.config/Quillvane/Recording, or a per-process folder when given true. The fixture points
 * HOME at a temporary directory, so each test starts with no folder. The tests cover the 0700
 * modes of the created levels and the refusal of folders others may write to, or of a link or file
 * in the folder's place. Refused folders keep their mode and contents. A folder that is only
 * group-writable is made private again.
 */
#include "recording/RecordingWorkspace.h"

#include "document/recordings/RecordingStateError.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// HOME pointed at a scratch folder for the test's lifetime.
class RecordingWorkspaceTest : public ::testing::Test
{
protected:
    // The home path is made canonical because the returned folder is compared in canonical form.
    fs::path userFolder() const { return fs::canonical(home.path()) / ".config" / "Quillvane" / "Recording"; }

    tests::TemporaryDirectory home;
    // This member must follow `home`, so the directory exists before HOME is set to its path and
    // is removed only after HOME is restored.
    tests::ScopedEnvironmentVariable homeVariable { "HOME", home.path().string() };
};

TEST_F(RecordingWorkspaceTest, TheUsersFolderIsCreatedWithItsParentsAndNamedCanonically)
{
    const fs::path folder = ensureRecordingWorkspace(false);
    EXPECT_EQ(folder, userFolder());
    EXPECT_TRUE(fs::is_directory(folder));
    // A second call finds the folder and returns the same path.
    EXPECT_EQ(ensureRecordingWorkspace(false), folder);
    // The folder and its two parents, Quillvane and .config, were all created by the call and each
    // is owner-only.
    for (const fs::path& level : { folder, folder.parent_path(), folder.parent_path().parent_path() })
        EXPECT_EQ(fs::status(level).permissions() & fs::perms::all, fs::perms::owner_all) << level;
}

TEST_F(RecordingWorkspaceTest, AFolderOthersMayWriteToIsRefusedAndLeftAsItWas)
{
    const fs::path folder = ensureRecordingWorkspace(false);
    // Both modes let others write. The first, 0777, also lets the group write, and both are
    // refused.
    for (const auto mode : { fs::perms::all, fs::perms::owner_all | fs::perms::others_write })
    {
        fs::permissions(folder, mode);
        try
        {
            (void)ensureRecordingWorkspace(false);
            FAIL() << "a folder of mode " << static_cast<int>(mode) << " was accepted";
        }
        catch (const RecordingStateError& error)
        {
            EXPECT_STREQ(
                error.what(),
                "The recording workspace must be a writable folder, not a symbolic link or junction.");
        }
        // The refusal leaves the mode exactly as set.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, mode);
    }
    fs::permissions(folder, fs::perms::owner_all);
    // Once the mode is owner-only again the same folder is accepted, so the refusals left no state
    // behind.
    EXPECT_EQ(ensureRecordingWorkspace(false), folder);
}

// A folder made under a umask that leaves it group-writable (a private group per user) is the
// user's own: it is made private again and used.
TEST_F(RecordingWorkspaceTest, AGroupWritableFolderOfTheUsersOwnIsMadePrivateAgain)
{
    const fs::path folder = ensureRecordingWorkspace(false);
    std::ofstream(folder / "take.wav") << "kept";
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                fs::perms::others_exec);
    EXPECT_EQ(ensureRecordingWorkspace(false), folder);
    // Mode 0775 is tightened to 0700 and the file inside survives, unlike the others-writable
    // cases, which are refused.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_regular_file(folder / "take.wav"));
}

TEST_F(RecordingWorkspaceTest, ALinkOrAFileInThePlaceOfTheFolderIsRefused)
{
    // The parents are created so the link sits exactly where the folder would be.
    fs::create_directories(userFolder().parent_path());
    const fs::path elsewhere = home.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, userFolder());
    try
    {
        (void)ensureRecordingWorkspace(false);
        FAIL() << "a linked recording workspace was accepted";
    }
    catch (const RecordingStateError& error)
    {
        EXPECT_STREQ(error.what(),
                     "The recording workspace must be a writable folder, not a symbolic link or junction.");
    }
    // The check confirms that nothing was created at the link's target.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was created through the link";

    fs::remove(userFolder());
    std::ofstream(userFolder()) << "a file";
    // A plain file in the folder's place is refused and left as it was.
    EXPECT_ANY_THROW((void)ensureRecordingWorkspace(false));
    EXPECT_TRUE(fs::is_regular_file(userFolder()));
}

TEST_F(RecordingWorkspaceTest, SelfChecksUseAFolderOfTheirOwnProcessAndLeaveTheUsersAlone)
{
    // With true the folder is named for this process's id, and nothing is made under HOME.
    const fs::path folder = ensureRecordingWorkspace(true);
    EXPECT_EQ(folder.filename().string(), "Quillvane-Windows-recording-tests-" + std::to_string(::getpid()));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(home.path() / ".config"));
    // The per-process folder is removed here by the test itself.
    fs::remove(folder);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
