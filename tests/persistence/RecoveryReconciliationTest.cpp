/*
 * Tests that reconcileRecoveryDirectories resolves private recovery directories left beside a
 * recovery target, or leaves them alone, depending on what each holds. The fixture installs a
 * recovery observer for the whole test, so a test can throw at a numbered stage by setting
 * onStage. abandonedReady builds a directory the way a writer killed after marking it ready leaves
 * it. Each test then checks the boolean result of reconciliation, which is true here only when a
 * directory was resolved and removed. It also checks the song at the target, the managed history
 * names and the private directories still present.
 */
#include "persistence/RecoveryReconciliation.h"

#include "persistence/RecoveryCheckpoints.h"
#include "persistence/RecoveryDirectoryOwner.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryObserver.h"
#include "persistence/RecoveryRetention.h"
#include "project/packages/ProjectPackageReader.h"

#include "RecoveryPackageFixture.h"

#include <functional>
#include <vector>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Drives reconciliation on a target named Recovery.plvp under the test root, with history kept in
// a sibling folder.
class RecoveryReconciliationTest : public testing::RecoveryPackageTest
{
protected:
    // Every recovery write and reconcile call in these tests goes to this one package path.
    fs::path target = root / "Recovery.plvp";
    // Private directories and recovered checkpoints are looked up here; several tests assert that
    // this folder is never created.
    fs::path history = root / "Project History";
    // Forwards each stage to onStage only when one is set. Tests can therefore swap or clear
    // onStage after the scope below has captured this function.
    std::function<void(int)> observer = [this](int stage)
    {
        if (onStage)
            onStage(stage);
    };
    std::function<void(int)> onStage;
    // Declared after observer so that, by member initialisation order, observer exists before the
    // scope installs it for the fixture's lifetime.
    const RecoveryObserverScope scope { observer };
    // A writer with no injected faults, passed to writeFreshRecovery.
    RecoveryWriter plainWriter = [](const Song& song, const fs::path& path)
    { saveProjectPackage(song, path); };

    // Songs differ only by one extra track named `track`, so comparing readProject results shows
    // which write survived.
    static Song songNamed(const char* track)
    {
        Song song = testing::recordingBaseSong();
        song.tracks.push_back(testing::plainTrack(track, 0));
        return song;
    }

    // A fresh recovery of `song` made ready beside the current target and then abandoned, as a
    // writer killed right after its journal said "ready" leaves it.
    fs::path abandonedReady(const Song& song)
    {
        // The owner's destructor removes the directory unless removeOnRelease is cleared.
        auto owner = stageRecoveryDirectory(root, "recovery", "Recovery.plvp", "Recovery.plvp");
        const fs::path prepared = owner->path / "Recovery.plvp";
        saveProjectPackage(song, prepared);
        // The current target is named as the previous package only when it exists; otherwise an
        // empty path is passed.
        markRecoveryReady(*owner, prepared, recoveryEntryExists(target) ? target : fs::path());
        // Keeps the directory on disk after the owner is destroyed, as a killed process would.
        owner->removeOnRelease = false;
        return owner->path;
    }

    std::vector<fs::path> privateDirectories() const { return listPrivateRecoveryDirectories(history); }

    std::vector<fs::path> historyNames() const
    {
        std::vector<fs::path> names;
        for (const auto& entry : listManagedHistory(history))
            names.push_back(entry.archivePath.filename());
        return names;
    }
};

// With nothing in the root, reconciliation reports no change and does not even create Project
// History.
TEST_F(RecoveryReconciliationTest, NothingLeftBehindChangesNothing)
{
    EXPECT_FALSE(reconcileRecoveryDirectories(target, std::nullopt));
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(RecoveryReconciliationTest, APreviousPackageLeftAfterAVisibleSwapIsClearedAway)
{
    // The first write gives the target the "old" song, so the second write has a previous package
    // to move aside.
    writeFreshRecovery(songNamed("old"), target, plainWriter);
    // Throwing at stage 7 stops the second write after the "new" package is already at the target,
    // leaving exactly one private directory behind.
    onStage = [](int stage)
    {
        if (stage == 7)
            throw std::runtime_error("stopped");
    };
    EXPECT_NE(failure([&] { writeFreshRecovery(songNamed("new"), target, plainWriter); }), "accepted");
    // Cleared so the reconcile calls below run without the injected throw.
    onStage = nullptr;
    ASSERT_EQ(privateDirectories().size(), 1u);

    // The leftover previous package is deleted, not archived. The target keeps "new", and no
    // history folder appears.
    EXPECT_TRUE(reconcileRecoveryDirectories(target, std::nullopt));
    EXPECT_TRUE(privateDirectories().empty());
    EXPECT_EQ(readProject(target), songNamed("new"));
    EXPECT_FALSE(fs::exists(history));
}

// A prepared package that never replaced the target is moved into history; the current target is
// untouched.
TEST_F(RecoveryReconciliationTest, AReadyPackageBecomesARecoveredCheckpoint)
{
    writeFreshRecovery(songNamed("current"), target, plainWriter);
    const fs::path left = abandonedReady(songNamed("prepared"));
    EXPECT_TRUE(reconcileRecoveryDirectories(target, std::nullopt));
    // The recovered name takes the private directory's name with its first 20 characters dropped,
    // wrapped as "Recovered-…-project.plvp".
    const fs::path recovered =
        history / ("Recovered-" + left.filename().string().substr(20) + "-project.plvp");
    EXPECT_EQ(historyNames(), std::vector<fs::path> { recovered.filename() });
    EXPECT_EQ(readProject(recovered), songNamed("prepared"));
    EXPECT_EQ(readProject(target), songNamed("current"));
    EXPECT_TRUE(privateDirectories().empty());
    // A second pass finds nothing left and reports no change.
    EXPECT_FALSE(reconcileRecoveryDirectories(target, std::nullopt));
}

TEST_F(RecoveryReconciliationTest, AMovedTargetComesBackOnlyWhileItMatchesItsJournal)
{
    writeFreshRecovery(songNamed("current"), target, plainWriter);
    const fs::path left = abandonedReady(songNamed("prepared"));
    fs::rename(target, left / "Previous.plvp");

    // Changed since it moved: nothing is renamed and the directory stays.
    const std::string music = tests::readTestFile(left / "Previous.plvp" / "Project.plv");
    // One appended space makes the moved package differ from what the journal recorded, so
    // reconciliation must not put it back.
    tests::writeTestFile(left / "Previous.plvp" / "Project.plv", music + " ");
    EXPECT_FALSE(reconcileRecoveryDirectories(target, std::nullopt));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(privateDirectories(), std::vector<fs::path> { left });

    // Restored: the previous package is back, the prepared one kept in history.
    fs::remove_all(left / "Previous.plvp");
    // A second round starts over: a fresh target, the first directory deleted, and a new abandoned
    // directory with the target moved in unchanged.
    writeFreshRecovery(songNamed("current"), target, plainWriter);
    fs::remove_all(left);
    const fs::path second = abandonedReady(songNamed("prepared"));
    fs::rename(target, second / "Previous.plvp");
    // Now the unchanged previous package is renamed back to the target and the prepared one goes
    // to history under the second directory's name.
    EXPECT_TRUE(reconcileRecoveryDirectories(target, std::nullopt));
    EXPECT_EQ(readProject(target), songNamed("current"));
    EXPECT_EQ(historyNames(), std::vector<fs::path> { "Recovered-" + second.filename().string().substr(20) +
                                                      "-project.plvp" });
    EXPECT_TRUE(privateDirectories().empty());
}

// Checks the cases in which reconciliation must refuse to act.
TEST_F(RecoveryReconciliationTest, DirectoriesInUseOrAmbiguousAreLeftAlone)
{
    writeFreshRecovery(songNamed("current"), target, plainWriter);
    {
        // While this owner is alive the directory counts as in use, even though its journal says
        // ready.
        auto running = stageRecoveryDirectory(root, "recovery", "Recovery.plvp", "Recovery.plvp");
        saveProjectPackage(songNamed("prepared"), running->path / "Recovery.plvp");
        markRecoveryReady(*running, running->path / "Recovery.plvp", target);
        EXPECT_FALSE(reconcileRecoveryDirectories(target, std::nullopt));
        EXPECT_EQ(privateDirectories(), std::vector<fs::path> { running->path });
        // After this the owner is released but the directory stays, so the next checks see an
        // abandoned ready directory.
        running->removeOnRelease = false;
    }
    const fs::path left = privateDirectories().at(0);
    // Naming the held package's Project.plv as the open project also keeps the directory.
    EXPECT_FALSE(reconcileRecoveryDirectories(target, left / "Recovery.plvp" / "Project.plv"));
    EXPECT_EQ(privateDirectories(), std::vector<fs::path> { left });

    // A writer folder in either name form beside the held package is ambiguous.
    for (const char* writerFolder : { ".Recovery.plvp.save-abc123", "Recovery.plvp.save-abc123" })
    {
        // Any writer staging folder next to the held package leaves reconciliation unable to tell
        // which package is authoritative; each is removed again before the next name form is
        // tried.
        fs::create_directory(left / writerFolder);
        EXPECT_FALSE(reconcileRecoveryDirectories(target, std::nullopt)) << writerFolder;
        EXPECT_EQ(privateDirectories(), std::vector<fs::path> { left });
        fs::remove(left / writerFolder);
    }
    // Two writer folders and no held package are as well.
    fs::rename(left / "Recovery.plvp", left / "Recovery.plvp.save-abc123");
    fs::create_directory(left / ".Recovery.plvp.save-def456");
    EXPECT_FALSE(reconcileRecoveryDirectories(target, std::nullopt));
    EXPECT_EQ(privateDirectories(), std::vector<fs::path> { left });
    EXPECT_FALSE(fs::exists(history));
}

// Checks which files holdsOnlyWriterLeftovers accepts, then how reconciliation discards an
// interrupted first write.
TEST_F(RecoveryReconciliationTest, OnlyWriterLeftoversMayBeDiscarded)
{
    const fs::path package = root / "Song.plvp";
    const std::string hex(64, 'c');
    fs::create_directories(package / "Media");
    fs::create_directories(package / "WindowsState");
    // The accepted set is Project.plv and its temporary names, hex-named .pcm files and a .pcm
    // temporary name under Media, and hex-named .plvw files and their temporary names under
    // WindowsState.
    for (const fs::path& file :
         { fs::path("Project.plv"), fs::path("Project.plv.tmp-12-3"), fs::path("Media") / (hex + ".pcm"),
           fs::path("Media") / ".pcm-aB3dE9", fs::path("WindowsState") / (hex + ".plvw"),
           fs::path("WindowsState") / (hex + ".plvw.tmp-7-1") })
        tests::writeTestFile(package / file, "x");
    EXPECT_TRUE(holdsOnlyWriterLeftovers(package));

    // Each extra is added alone and removed again, so every rejection is caused by that one entry:
    // an unknown file, near-miss temporary names, an upper-case extension, a folder inside Media,
    // a non-hex state name or an unlisted folder.
    const struct
    {
        fs::path path;
        bool folder;
    } extras[] = {
        { "notes.txt", false },      { "Project.plv.tmp-1a", false }, { "Media/" + hex + ".PCM", false },
        { "Media/.pcm-abc", false }, { "Media/inner", true },         { "WindowsState/state.plvw", false },
        { "RecordingState", true },
    };
    for (const auto& extra : extras)
    {
        if (extra.folder)
            fs::create_directory(package / extra.path);
        else
            tests::writeTestFile(package / extra.path, "x");
        EXPECT_FALSE(holdsOnlyWriterLeftovers(package)) << extra.path;
        fs::remove_all(package / extra.path);
    }
    // A link is rejected even under an accepted name.
    fs::create_symlink(package / "Project.plv", package / "Media" / (std::string(64, 'd') + ".pcm"));
    EXPECT_FALSE(holdsOnlyWriterLeftovers(package));
    // A missing package is not treated as holding only leftovers.
    EXPECT_FALSE(holdsOnlyWriterLeftovers(root / "missing.plvp"));

    // An interrupted first write holding only such leftovers is discarded; with anything else it stays.
    auto owner = stageRecoveryDirectory(root, "recovery", "Recovery.plvp", "Recovery.plvp");
    fs::create_directories(owner->path / "Recovery.plvp" / "Media");
    tests::writeTestFile(owner->path / "Recovery.plvp" / "Project.plv.tmp-1-1", "partial");
    tests::writeTestFile(owner->path / "Recovery.plvp" / "extra.txt", "unexplained");
    owner->removeOnRelease = false;
    const fs::path left = owner->path;
    owner.reset();
    // The unexplained extra.txt keeps the interrupted write in place.
    EXPECT_FALSE(reconcileRecoveryDirectories(target, std::nullopt));
    fs::remove(left / "Recovery.plvp" / "extra.txt");
    // With only the partial Project.plv temporary file and an empty Media left, the whole private
    // directory is discarded.
    EXPECT_TRUE(reconcileRecoveryDirectories(target, std::nullopt));
    EXPECT_FALSE(fs::exists(left));

    // The same when the writer was cut short inside its own staging folder.
    owner = stageRecoveryDirectory(root, "recovery", "Recovery.plvp", "Recovery.plvp");
    fs::create_directories(owner->path / "Recovery.plvp.save-q1w2e3" / "Media");
    tests::writeTestFile(owner->path / "Recovery.plvp.save-q1w2e3" / "Media" / (hex + ".pcm"), "pcm");
    owner->removeOnRelease = false;
    const fs::path staged = owner->path;
    owner.reset();
    EXPECT_TRUE(reconcileRecoveryDirectories(target, std::nullopt));
    EXPECT_FALSE(fs::exists(staged));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage
