/*
 * Exercises the private staging folders that recovery writes use: how one is created, journalled,
 * locked and released, and when a folder left by an earlier run may be adopted.
 * stageRecoveryDirectory returns an owner holding the path, the lease lock and the journal fields.
 * writeRecoveryJournal rewrites the journal from those fields, markRecoveryReady records the held
 * item and the reference, and dropping the owner removes the folder unless removeOnRelease is
 * cleared. adoptRecoveryDirectory accepts a leftover folder only when its owner, mode, identity,
 * lease, journal and entries all check out. It reports through busy whether another open file
 * holds the lease.
 */
#include "persistence/RecoveryDirectoryOwner.h"
#include "persistence/RecoveryDirectoryOwnership.h"
#include "persistence/RecoveryJournal.h"
#include "persistence/RecoveryObserver.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "platform/FileFaults.h"

#include "PersistenceTestSupport.h"
#include "support/Eventually.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <vector>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using detail::RecoveryDirectoryOwner;

class RecoveryDirectoryOwnerTest : public testing::PersistenceTest
{
protected:
    std::vector<int> stages;
    // Only records stage numbers; tests install it through RecoveryObserverScope so that releases
    // finish synchronously.
    std::function<void(int)> observer = [this](int stage) { stages.push_back(stage); };

    // A directory as a writer that stopped half-way leaves it: staged, journalled, lease free.
    // With the observer installed the release happens before this returns.
    fs::path leftBehind(const std::string& kind = "recovery", const std::string& held = "Song.plvp")
    {
        const RecoveryObserverScope scope(observer);
        auto owner = stageRecoveryDirectory(root, kind, "Song.plvp", held);
        // Cleared so the folder survives. The owner is declared after scope, so it is destroyed
        // first, while the observer is still installed.
        owner->removeOnRelease = false;
        return owner->path;
    }

    static std::vector<std::string> entryNames(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Sorted so comparisons do not depend on directory iteration order.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string failureText(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const std::system_error& error)
        {
            // system_error is caught first because it derives from std::exception. Its code is
            // appended, which is how a missing path shows as "[2]" below.
            return std::string(error.what()) + " [" + std::to_string(error.code().value()) + "]";
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return "accepted";
    }
};

TEST_F(RecoveryDirectoryOwnerTest, AStagedDirectoryIsPrivateLockedAndJournalled)
{
    const RecoveryObserverScope scope(observer);
    // Quotes and a backslash in the held name exercise the journal's escaping.
    const std::string held = "say \"hi\" \\ there";
    auto owner = stageRecoveryDirectory(root, "recovery", "Song.plvp", held);
    const fs::path path = owner->path;

    EXPECT_EQ(path.parent_path(), root);
    // The folder sits directly in root, named with a fixed prefix plus six letters or digits.
    EXPECT_TRUE(
        std::regex_match(path.filename().string(), std::regex("\\.quillvane-recovery-[A-Za-z0-9]{6}")))
        << path;
    struct stat status
    {
    };
    // lstat is used so that a symlink in place of the folder would not pass as a directory.
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::geteuid());
    // The folder belongs to the effective user and is closed to group and others.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(entryNames(path), (std::vector<std::string> { ".journal", ".lease" }));
    EXPECT_EQ(fs::file_size(path / ".lease"), 0u);
    // The owner holds the lock, so another open of the lease fails at once with EAGAIN.
    EXPECT_EQ(lockRecoveryLease(path / ".lease", false), -1);
    EXPECT_EQ(errno, EAGAIN);

    EXPECT_EQ(
        tests::readTestFile(path / ".journal"),
        "QUILLVANE_RECOVERY_WORK 1\n" + std::to_string(status.st_dev) + " " + std::to_string(status.st_ino) +
            "\n\"recovery\" \"Song.plvp\" \"say \\\"hi\\\" \\\\ there\"\n\"preparing\"\n\"\" 0\n\"\" 0\n");
    EXPECT_EQ(parseRecoveryJournal(tests::readTestFile(path / ".journal"))->heldName, held);
    // Staging by itself reports stage 0 only.
    EXPECT_EQ(stages, std::vector<int> { 0 });

    // Two stagings beside each other get their own directories and leases.
    auto second = stageRecoveryDirectory(root, "checkpoint", "a", "b");
    EXPECT_NE(second->path, path);

    // With the observer installed, releasing the first owner removes its folder before reset
    // returns, and the second folder is untouched.
    owner.reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(second->path));
}

TEST_F(RecoveryDirectoryOwnerTest, AReadyDirectoryIsAdoptedOnceItsLeaseIsFree)
{
    fs::path path;
    {
        const RecoveryObserverScope scope(observer);
        auto owner = stageRecoveryDirectory(root, "recovery", "Song.plvp", "Song.plvp");
        path = owner->path;
        fs::create_directory(path / "Song.plvp");
        tests::writeTestFile(path / "Song.plvp" / "Project.plv", "QUILLVANE_PROJECT 13\n");
        fs::create_directory(root / "Song.plvp");
        // The fingerprints adoption later reports are those of the held item and the reference
        // given here.
        markRecoveryReady(*owner, path / "Song.plvp", root / "Song.plvp");
        EXPECT_EQ(stages, (std::vector<int> { 0, 1 }));
        owner->removeOnRelease = false;
    }
    const RecoveryFingerprint held = fingerprintRecoveryStorage(path / "Song.plvp", true);
    const RecoveryFingerprint reference = fingerprintRecoveryStorage(root / "Song.plvp", true);

    bool busy = false;
    // Another open file holding the lease makes adoption return null with busy set.
    const int other = lockRecoveryLease(path / ".lease", false);
    ASSERT_GE(other, 0);
    EXPECT_EQ(adoptRecoveryDirectory(path, busy), nullptr);
    EXPECT_TRUE(busy);
    ::close(other);

    auto adopted = adoptRecoveryDirectory(path, busy);
    ASSERT_NE(adopted, nullptr);
    EXPECT_FALSE(busy);
    EXPECT_EQ(adopted->path, path);
    // An adopted owner keeps its folder when released.
    EXPECT_FALSE(adopted->removeOnRelease);
    EXPECT_EQ(adopted->workKind, "recovery");
    EXPECT_EQ(adopted->referenceName, "Song.plvp");
    EXPECT_EQ(adopted->heldName, "Song.plvp");
    EXPECT_EQ(adopted->workState, "ready");
    EXPECT_EQ(adopted->heldFingerprint, held.text);
    EXPECT_EQ(adopted->heldBytes, held.bytes);
    EXPECT_EQ(adopted->referenceFingerprint, reference.text);
    EXPECT_EQ(adopted->referenceBytes, reference.bytes);

    // The adopted owner now holds the lease, so a second adoption reports busy.
    EXPECT_EQ(adoptRecoveryDirectory(path, busy), nullptr);
    EXPECT_TRUE(busy);

    // An adopted directory outlives its owner, and its lease is free for the next adoption.
    {
        const RecoveryObserverScope scope(observer);
        // Released under the observer, so the lease is already free on the next line.
        adopted.reset();
    }
    EXPECT_TRUE(fs::exists(path / "Song.plvp" / "Project.plv"));
    EXPECT_NE(adoptRecoveryDirectory(path, busy), nullptr);
}

TEST_F(RecoveryDirectoryOwnerTest, OnlyEntriesTheJournalExplainsAreAccepted)
{
    // Each factory returns an action that adds a folder, or a one-byte file, of the given name.
    const auto folder = [](const char* name)
    { return [=](const fs::path& p) { fs::create_directory(p / name); }; };
    const auto file = [](const char* name)
    { return [=](const fs::path& p) { tests::writeTestFile(p / name, "x"); }; };
    // An entry is accepted only under a name and type that the held name and kind explain. These
    // are the held item, save staging folders of that item, its save lock as a file, a recording
    // staging folder, .journal-next, and .retention-marker as a file. Previous.plvp is accepted
    // only for recovery work. A wrong type or another item's name is refused.
    const struct
    {
        const char* label;
        std::function<void(const fs::path&)> add;
        const char* kind;
        bool adopted;
    } cases[] = {
        { "held item as folder", folder("Song.plvp"), "recovery", true },
        { "held item as file", file("Song.plvp"), "checkpoint", true },
        { "writer staging", folder(".Song.plvp.save-aB3dE9"), "recovery", true },
        { "package writer staging", folder("Song.plvp.save-aB3dE9"), "recovery", true },
        { "package save lock", file(".Song.plvp.windows-save.lock"), "recovery", true },
        { "recording staging", folder(".quillvane-recording-owned-aB3dE9"), "recovery", true },
        { "replaced package", folder("Previous.plvp"), "recovery", true },
        { "next journal", file(".journal-next"), "recovery", true },
        { "retention marker", file(".retention-marker"), "checkpoint", true },
        { "stray file", file("notes.txt"), "recovery", false },
        { "replaced package of other work", folder("Previous.plvp"), "checkpoint", false },
        { "retention marker as folder", folder(".retention-marker"), "checkpoint", false },
        { "staging as file", file(".Song.plvp.save-aB3dE9"), "recovery", false },
        { "staging of another item", folder(".Other.plvp.save-aB3dE9"), "recovery", false },
        { "save lock as folder", folder(".Song.plvp.windows-save.lock"), "recovery", false },
    };
    for (const auto& item : cases)
    {
        const fs::path path = leftBehind(item.kind);
        item.add(path);
        // busy starts true to show that adoption resets it to false whenever the lease is free.
        bool busy = true;
        EXPECT_EQ(adoptRecoveryDirectory(path, busy) != nullptr, item.adopted) << item.label;
        EXPECT_FALSE(busy) << item.label;
    }
}

TEST_F(RecoveryDirectoryOwnerTest, DirectoriesThatAreNotProvablyOursAreRefused)
{
    const auto rewriteJournal = [](const fs::path& path, const std::function<void(RecoveryJournal&)>& change)
    {
        // Parses and recomposes the journal, so only the changed field differs from what staging
        // wrote.
        RecoveryJournal journal = *parseRecoveryJournal(tests::readTestFile(path / ".journal"));
        change(journal);
        tests::writeTestFile(path / ".journal", composeRecoveryJournal(journal));
    };
    const auto padJournal = [](const fs::path& path, std::size_t size)
    {
        std::string text = tests::readTestFile(path / ".journal");
        // Pads with spaces to an exact byte size.
        text.resize(size, ' ');
        tests::writeTestFile(path / ".journal", text);
    };
    // chown to another user only succeeds for root. Otherwise the call fails, its result is
    // ignored, and the folder is still adopted.
    const bool privileged = ::geteuid() == 0;
    // Each case alters a freshly left folder and returns the path to adopt. 8,192 bytes is the
    // largest journal accepted. "published" is an accepted state word while "done" is not. Bumping
    // fileIndex makes the journal describe another folder.
    const struct
    {
        const char* label;
        std::function<fs::path(const fs::path&)> change; // gives the path to adopt
        bool adopted;
    } cases[] = {
        { "journal of 8,192 bytes", [&](const fs::path& p) { return padJournal(p, 8192), p; }, true },
        { "journal of 8,193 bytes", [&](const fs::path& p) { return padJournal(p, 8193), p; }, false },
        { "unknown state word",
          [&](const fs::path& p)
          { return rewriteJournal(p, [](RecoveryJournal& j) { j.workState = "done"; }), p; },
          false },
        { "published state",
          [&](const fs::path& p)
          { return rewriteJournal(p, [](RecoveryJournal& j) { j.workState = "published"; }), p; },
          true },
        { "journal of another directory",
          [&](const fs::path& p) { return rewriteJournal(p, [](RecoveryJournal& j) { ++j.fileIndex; }), p; },
          false },
        { "copied elsewhere",
          [&](const fs::path& p)
          {
              // A recursive copy gets its own identity even with the owner-only mode restored, so
              // the journal no longer matches it.
              const fs::path copy = p.parent_path() / (p.filename().string() + "-copy");
              fs::copy(p, copy, fs::copy_options::recursive);
              fs::permissions(copy, fs::perms::owner_all);
              return copy;
          },
          false },
        { "group-writable",
          [&](const fs::path& p)
          { return fs::permissions(p, fs::perms::group_write, fs::perm_options::add), p; },
          false },
        { "other user's", [&](const fs::path& p) { return (void)::chown(p.c_str(), 65534, 65534), p; },
          !privileged },
        { "journal missing", [&](const fs::path& p) { return fs::remove(p / ".journal"), p; }, false },
        { "journal as link",
          [&](const fs::path& p)
          {
              // The journal is moved outside and reached through a symlink, which is refused.
              fs::rename(p / ".journal", p.parent_path() / "outside-journal");
              fs::create_symlink(p.parent_path() / "outside-journal", p / ".journal");
              return p;
          },
          false },
        { "lease not empty", [&](const fs::path& p) { return tests::writeTestFile(p / ".lease", "x"), p; },
          false },
        { "lease missing", [&](const fs::path& p) { return fs::remove(p / ".lease"), p; }, false },
        { "directory reached through a link",
          [&](const fs::path& p)
          {
              // A symlink to a folder that would itself be adopted is still refused.
              const fs::path link = p.parent_path() / (p.filename().string() + "-link");
              fs::create_directory_symlink(p, link);
              return link;
          },
          false },
    };
    for (const auto& item : cases)
    {
        // Each case starts from a folder of its own, left behind with its lease free.
        const fs::path path = item.change(leftBehind());
        bool busy = true;
        EXPECT_EQ(adoptRecoveryDirectory(path, busy) != nullptr, item.adopted) << item.label;
        EXPECT_FALSE(busy) << item.label;
    }

    // A backslash in the held name is refused at adoption. An absent path gives null without
    // setting busy.
    const fs::path backslash = leftBehind("recovery", "a\\b");
    bool busy = true;
    EXPECT_EQ(adoptRecoveryDirectory(backslash, busy), nullptr);
    EXPECT_EQ(adoptRecoveryDirectory(root / "absent", busy), nullptr);
    EXPECT_FALSE(busy);
}

TEST_F(RecoveryDirectoryOwnerTest, AJournalLeftHalfWrittenDoesNotBlockTheNext)
{
    const RecoveryObserverScope scope(observer);
    auto owner = stageRecoveryDirectory(root, "recovery", "Song.plvp", "Song.plvp");
    // A truncated .journal-next, as an interrupted write would leave it, must not stop the next
    // journal write. The file is gone afterwards.
    tests::writeTestFile(owner->path / ".journal-next", "QUILLVANE_RECOVERY_WO");
    owner->workState = "published";
    writeRecoveryJournal(*owner);
    EXPECT_FALSE(fs::exists(owner->path / ".journal-next"));
    EXPECT_EQ(parseRecoveryJournal(tests::readTestFile(owner->path / ".journal"))->workState, "published");
}

TEST_F(RecoveryDirectoryOwnerTest, AFailedJournalWriteKeepsThePreviousJournal)
{
    const RecoveryObserverScope scope(observer);
    auto owner = stageRecoveryDirectory(root, "recovery", "Song.plvp", "Song.plvp");
    const std::string before = tests::readTestFile(owner->path / ".journal");
    const struct
    {
        platform::FileFault fault;
        int error;
    } cases[] = {
        { platform::FileFault::write, ENOSPC },
        { platform::FileFault::fileFlush, EIO },
        { platform::FileFault::rename, EIO },
    };
    // Each fault, in writing, flushing or renaming, ends with the same message. No .journal-next
    // remains and the old journal is intact.
    owner->workState = "ready";
    for (const auto& item : cases)
    {
        platform::detail::armFileFault(item.fault, 1, item.error);
        EXPECT_EQ(failureText([&] { writeRecoveryJournal(*owner); }),
                  "Could not finish the recovery ownership journal. Check free disk space.");
        EXPECT_FALSE(fs::exists(owner->path / ".journal-next"));
        EXPECT_EQ(tests::readTestFile(owner->path / ".journal"), before);
    }
    // Faults are cleared so the rename below and the owner's release run normally.
    platform::detail::clearFileFaults();

    const fs::path moved = root / "moved";
    // The owner's path no longer leads to the staged folder, so the journal write refuses. Moving
    // the folder back lets the release remove it.
    fs::rename(owner->path, moved);
    EXPECT_EQ(failureText([&] { writeRecoveryJournal(*owner); }),
              "Private recovery storage changed while preparing its journal.");
    fs::rename(moved, owner->path);
}

TEST_F(RecoveryDirectoryOwnerTest, AFailedStagingLeavesNothingBehind)
{
    const RecoveryObserverScope scope(observer);
    // A missing parent folder surfaces as a system_error carrying the call's prefix and ENOENT.
    EXPECT_EQ(failureText([&] { (void)stageRecoveryDirectory(root / "absent", "recovery", "a", "b"); }),
              "Stage recovery storage: No such file or directory [2]");

    platform::detail::armFileFault(platform::FileFault::write, 1, ENOSPC);
    EXPECT_EQ(failureText([&] { (void)stageRecoveryDirectory(root, "recovery", "a", "b"); }),
              "Could not finish the recovery ownership journal. Check free disk space.");

    // The innermost observer is the one called, so its throw aborts staging with its own message.
    const std::function<void(int)> refusing = [](int) { throw std::runtime_error("stopped by observer"); };
    const RecoveryObserverScope refusal(refusing);
    EXPECT_EQ(failureText([&] { (void)stageRecoveryDirectory(root, "recovery", "a", "b"); }),
              "stopped by observer");
    // None of the three failed stagings left anything in root.
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(RecoveryDirectoryOwnerTest, ReleaseRemovesTheDirectoryWithoutFollowingLinks)
{
    // A folder outside, linked from inside the staging folder, must survive the removal.
    fs::create_directory(root / "outside");
    tests::writeTestFile(root / "outside" / "keep", "x");

    // Without an observer the reaper thread removes the directory a little later.
    auto owner = stageRecoveryDirectory(root, "recovery", "Song.plvp", "Song.plvp");
    const fs::path path = owner->path;
    fs::create_directories(path / "Song.plvp" / "Media");
    fs::create_directory_symlink(root / "outside", path / "Song.plvp" / "Media" / "link");
    owner.reset();
    // Polls until the reaper thread has removed the folder.
    EXPECT_TRUE(tests::eventually([&path] { return !fs::exists(path); }));
    // The symlink was removed, not followed.
    EXPECT_TRUE(fs::exists(root / "outside" / "keep"));

    // With one, it is gone when the release returns.
    const RecoveryObserverScope scope(observer);
    auto second = stageRecoveryDirectory(root, "recovery", "Song.plvp", "Song.plvp");
    const fs::path secondPath = second->path;
    fs::create_directory(secondPath / "Song.plvp");
    second.reset();
    // The folder is gone by the time reset returns.
    EXPECT_FALSE(fs::exists(secondPath));
}

TEST_F(RecoveryDirectoryOwnerTest, ClaimingRefusesRedirectedDirectoriesAndMakesThemPrivate)
{
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms::all);
    // Claiming sets the mode to owner-only, whatever it was before.
    claimRecoveryDirectoryOwnership(root / "open");
    EXPECT_EQ(fs::status(root / "open").permissions(), fs::perms::owner_all);
    // Ownership is also checked against a given identity, so the parent's identity does not match.
    EXPECT_TRUE(isOwnedRecoveryDirectory(root / "open", identityOf(root / "open")));
    EXPECT_FALSE(isOwnedRecoveryDirectory(root / "open", identityOf(root)));

    fs::create_directory_symlink(root / "open", root / "link");
    // A symlink is refused by claiming, and is not owned even against its target's identity.
    EXPECT_EQ(failureText([&] { claimRecoveryDirectoryOwnership(root / "link"); }),
              "The new recovery directory is missing or redirected.");
    EXPECT_FALSE(isOwnedRecoveryDirectory(root / "link", identityOf(root / "open")));
    EXPECT_EQ(failureText([&] { claimRecoveryDirectoryOwnership(root / "absent"); }),
              "Open new recovery directory: No such file or directory [2]");
}

TEST_F(RecoveryDirectoryOwnerTest, LeasesAreEmptyRegularFilesLockedOncePerOpenFile)
{
    tests::writeTestFile(root / "full", "x");
    fs::create_symlink(root / "full", root / "link");
    const struct
    {
        const char* name;
        bool create;
        int error;
    } refusals[] = {
        { "full", false, EINVAL },
        { "link", false, EINVAL },
        { "absent", false, ENOENT },
        { "full", true, EEXIST },
    };
    // Non-empty files and symlinks give EINVAL, an absent lease without create gives ENOENT, and
    // create on an existing file gives EEXIST.
    for (const auto& item : refusals)
    {
        // errno is cleared so each check sees only this call's own error.
        errno = 0;
        EXPECT_EQ(lockRecoveryLease(root / item.name, item.create), -1) << item.name;
        EXPECT_EQ(errno, item.error) << item.name;
    }

    const int first = lockRecoveryLease(root / ".lease", true);
    ASSERT_GE(first, 0);
    struct stat status
    {
    };
    ASSERT_EQ(::stat((root / ".lease").c_str(), &status), 0);
    // A created lease is readable and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The lock belongs to the open file, so a second open fails even within one process until the
    // first is closed.
    EXPECT_EQ(lockRecoveryLease(root / ".lease", false), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(first);
    const int second = lockRecoveryLease(root / ".lease", false);
    EXPECT_GE(second, 0);
    ::close(second);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage
