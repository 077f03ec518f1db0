/*
 * Tests that private staging folders get owner-only permissions and a lock file, and that their
 * owner removes them with their contents; also tests that creating a new private folder removes
 * only abandoned ones. StagingChild forks a process that creates a folder with
 * createRecordingStaging or privateDirectory, sends the path back over a pipe, and then pauses
 * until it is killed. The parent reads the path, and the destructor kills and reaps the child. A
 * child killed with SIGKILL runs no destructors, so its folder stays behind as a left-over. The
 * second test expects the next creation to sweep that left-over but keep folders of live
 * processes, folders of other owners, lockless folders and folders whose names do not match.
 */
#include "recording/RecordingStaging.h"

#include "recording/DirectoryLease.h"

#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStorageTest;

// A child process that makes a private folder in `parent` (Recording State staging, or a leased
// folder with `leased`), reports its path and holds it until it is killed.
class StagingChild
{
public:
    // Blocks until the child has sent its path, so `folder` names an existing directory once
    // construction returns, unless the child failed.
    StagingChild(const fs::path& parent, bool leased)
    {
        int channel[2];
        if (::pipe(channel) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        // Both processes continue from here: the child takes the branch below, the parent skips it
        // and reads the pipe.
        child = ::fork();
        if (child == 0)
        {
            ::close(channel[0]);
            try
            {
                std::string made;
                // Both holders live for the child's whole life, because the child never leaves
                // this block; whatever lock they take stays held while it pauses.
                std::optional<RecordingStaging> staging;
                std::shared_ptr<DirectoryLease> lease;
                if (leased)
                {
                    lease = privateDirectory(parent);
                    made = lease->path.string();
                }
                else
                {
                    staging.emplace(createRecordingStaging(parent));
                    made = staging->path().string();
                }
                // The newline marks the end of the path for the parent's read loop.
                made += '\n';
                if (::write(channel[1], made.data(), made.size()) != static_cast<ssize_t>(made.size()))
                    ::_exit(2);
                // The child waits here until SIGKILL; it never returns into the test's code.
                for (;;)
                    ::pause();
            }
            catch (...)
            {
                ::_exit(3);
            }
        }
        ::close(channel[1]);
        char buffer[4096];
        std::string text;
        ssize_t got = 0;
        // Reads until a newline has arrived or the pipe reaches end of file. If the child exits
        // early (codes 2 or 3), the read sees end of file and `text` stays without a path.
        while (text.find('\n') == std::string::npos && (got = ::read(channel[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(channel[0]);
        // With no newline, find returns npos and substr keeps the whole text, which is empty when
        // the child sent nothing.
        folder = text.substr(0, text.find('\n'));
    }
    StagingChild(const StagingChild&) = delete;
    StagingChild& operator=(const StagingChild&) = delete;
    ~StagingChild() { kill(); }

    void kill()
    {
        // Makes kill idempotent, so an explicit kill followed by the destructor signals the
        // process only once.
        if (child <= 0)
            return;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        child = -1;
    }

    fs::path folder;

private:
    pid_t child = -1;
};

TEST_F(RecordingStorageTest, StagingIsPrivateLockedAndRemovedByItsOwner)
{
    fs::path made;
    {
        // The staging object lives only for this block; leaving the block must delete the folder.
        const RecordingStaging staging = createRecordingStaging(root);
        made = staging.path();
        // The name is a fixed hidden prefix plus exactly six letters or digits.
        EXPECT_TRUE(
            std::regex_match(made.filename().string(), std::regex(R"(\.quillvane-recording-[A-Za-z0-9]{6})")))
            << made;
        EXPECT_EQ(made.parent_path(), root);
        EXPECT_EQ(permissionsOf(made), 0700u);
        EXPECT_TRUE(fs::is_regular_file(made / ".lock"));
        fs::create_directories(made / "RecordingState" / "Media");
        tests::writeTestFile(made / "RecordingState" / "Media" / "a.pcm", "pcm");
        fs::create_directory(root / "outside");
        tests::writeTestFile(root / "outside" / "kept", "kept");
        // A directory symlink inside the staging folder points outside it; the check at 114 shows
        // that removal deletes the link without following it.
        fs::create_directory_symlink(root / "outside", made / "RecordingState" / "link");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(tests::readTestFile(root / "outside" / "kept"), "kept");

    tests::writeTestFile(root / "file", "");
    // A regular file given as the parent is refused with this message.
    EXPECT_EQ(outcome([&] { (void)createRecordingStaging(root / "file"); }),
              "Recording data directory is missing or invalid.");
}

TEST_F(RecordingStorageTest, OnlyAbandonedPrivateFoldersOfThisUserAreRemoved)
{
    for (const bool leased : { false, true })
    {
        StagingChild killed(root, leased);
        StagingChild alive(root, leased);
        StagingChild chowned(root, leased);
        ASSERT_TRUE(fs::is_directory(killed.folder)) << killed.folder;
        ASSERT_TRUE(fs::is_directory(alive.folder));
        ASSERT_TRUE(fs::is_directory(chowned.folder));
        killed.kill();
        chowned.kill();
        // chown to another user is only possible as root. Without root, the "chowned" folder is
        // just another killed folder and is expected to disappear (see 151).
        const bool asRoot = ::geteuid() == 0;
        if (asRoot)
        {
            ASSERT_EQ(::chown(chowned.folder.c_str(), 65534, 65534), 0);
        }
        // A folder of the same shape but without a lock, and a look-alike name, stay as well.
        fs::create_directory(root / ".quillvane-recording-nolock");
        // The suffix "toolong1" has eight characters, not six, so despite its lock file it does
        // not match the name pattern.
        fs::create_directory(root / ".quillvane-recording-toolong1");
        tests::writeTestFile(root / ".quillvane-recording-toolong1" / ".lock", "");

        // Either kind of new private folder sweeps both kinds of left-over.
        if (leased)
            (void)createRecordingStaging(root);
        else
            (void)privateDirectory(root);

        EXPECT_FALSE(fs::exists(killed.folder)) << leased;
        EXPECT_TRUE(fs::is_directory(alive.folder)) << leased;
        EXPECT_EQ(fs::is_directory(chowned.folder), asRoot) << leased;
        EXPECT_TRUE(fs::is_directory(root / ".quillvane-recording-nolock"));
        EXPECT_TRUE(fs::is_directory(root / ".quillvane-recording-toolong1"));
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
