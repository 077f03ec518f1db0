/*
 * Drives whole recovery writes and history checkpoints against real folders, then checks what is
 * left on disk. The fixture installs an observer that records every numbered stage a write reports
 * and passes it on to onStage. A test can therefore read the journal, edit the target or arm a
 * file fault at a chosen stage. privateDirectories finds leftover .quillvane-recovery- folders,
 * and an empty result means the write cleaned up after itself. Failures are checked by their exact
 * message text. Reconciliation is checked to restore the previous package and move the interrupted
 * one into managed history.
 */
#include "persistence/RecoveryCheckpoints.h"

#include "persistence/PublicationDurabilityError.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryJournal.h"
#include "persistence/RecoveryObserver.h"
#include "persistence/RecoveryReconciliation.h"
#include "persistence/RecoveryRetention.h"
#include "persistence/SaveConflict.h"
#include "platform/FileFaults.h"
#include "project/packages/ProjectPackageReader.h"
#include "recording/RecordingStateLoad.h"

#include "RecoveryPackageFixture.h"
#include "recording/RecordingSessionFixture.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

class RecoveryCheckpointsTest : public testing::RecoveryPackageTest
{
protected:
    fs::path target = root / "Recovery.plvp";
    fs::path history = root / "Project History";
    std::vector<int> stages;
    std::function<void(int)> onStage;
    // Each stage is recorded first, and only then handed to onStage, so stages is complete even
    // when the hook throws.
    std::function<void(int)> observer = [this](int stage)
    {
        stages.push_back(stage);
        if (onStage)
            onStage(stage);
    };
    // Built after observer because members are initialized in declaration order, and this scope
    // takes the observer when it is constructed.
    const RecoveryObserverScope scope { observer };
    RecoveryWriter plainWriter = [](const Song& song, const fs::path& path)
    { saveProjectPackage(song, path); };

    // History must exist before any test, so checkpoints and reconciliation have a folder to
    // publish into.
    RecoveryCheckpointsTest() { fs::create_directory(history); }

    static Song songNamed(const char* track)
    {
        Song song = testing::recordingBaseSong();
        song.tracks.push_back(testing::plainTrack(track, 0));
        return song;
    }

    // A writer that saves the song together with takes.
    RecoveryWriter takesWriter()
    {
        fs::create_directories(root / "work");
        // The parts sit in a shared_ptr captured by the returned writer, so they outlive this call
        // and every copy of the writer uses one session. A non-zero save status becomes an
        // exception, which the recovery code treats as a failed write.
        auto parts = std::make_shared<testing::RecordingSessionParts>(root / "work");
        return [parts](const Song& song, const fs::path& path)
        {
            RecordingSavePlan plan;
            plan.song = std::make_shared<const Song>(song);
            plan.session = parts->session(parts->state);
            plan.main = testing::newTarget(path, 100);
            const RecordingSaveResult saved = saveRecordingProject(plan, {});
            if (saved.status != 0)
                throw std::runtime_error(saved.message);
        };
    }

    std::vector<fs::path> privateDirectories(const fs::path& folder) const
    {
        std::vector<fs::path> found;
        // Staging folders are recognised by their name prefix alone.
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(".quillvane-recovery-"))
                found.push_back(entry.path());
        return found;
    }

    std::string music(const fs::path& package) const { return tests::readTestFile(package / "Project.plv"); }
};

TEST_F(RecoveryCheckpointsTest, AFirstRecoveryArrivesWithAnEmptyReference)
{
    std::optional<RecoveryJournal> ready;
    onStage = [&](int stage)
    {
        // Stage 1 comes once the staged journal is marked ready. With no earlier package there is
        // nothing to reference, so the reference fingerprint is empty and its size 0.
        if (stage == 1)
            ready = parseRecoveryJournal(tests::readTestFile(privateDirectories(root).at(0) / ".journal"));
    };
    writeFreshRecovery(songNamed("first"), target, plainWriter);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->workState, "ready");
    EXPECT_EQ(ready->workKind, "recovery");
    EXPECT_EQ(ready->heldName, "Recovery.plvp");
    EXPECT_EQ(ready->referenceFingerprint, "");
    EXPECT_EQ(ready->referenceBytes, 0u);
    EXPECT_EQ(readProject(target), songNamed("first"));
    EXPECT_TRUE(privateDirectories(root).empty());
    // Stage 7 is not reported on a first write, when no previous package exists to swap out.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 7), 0);

    // The next one swaps the previous package out through the held name.
    stages.clear();
    writeFreshRecovery(songNamed("second"), target, plainWriter);
    EXPECT_EQ(readProject(target), songNamed("second"));
    // Replacing an existing package adds stages 5 and 7, once each, and still leaves no staging
    // folder.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 7), 1);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 5), 1);
    EXPECT_TRUE(privateDirectories(root).empty());
}

TEST_F(RecoveryCheckpointsTest, TheTargetDecidesHowARecoveryIsWritten)
{
    // A plain file is the writer's alone; a package name in any letter case goes through a
    // private directory; anything but a package at a package name is refused.
    std::vector<fs::path> written;
    const RecoveryWriter recording = [&](const Song& song, const fs::path& path)
    {
        written.push_back(path);
        saveProjectPackage(song, path);
    };
    // A .plv target goes straight to the writer with no staging, so no stage is reported.
    writeFreshRecovery(songNamed("plain"), root / "Recovery.plv", recording);
    EXPECT_EQ(written, std::vector<fs::path> { root / "Recovery.plv" });
    EXPECT_TRUE(stages.empty());

    writeFreshRecovery(songNamed("upper"), root / "Upper.PLVP", recording);
    // The writer is given a staged path named Recovery.plvp rather than the target's own name, yet
    // the finished package lands at Upper.PLVP.
    EXPECT_EQ(written.back().filename(), "Recovery.plvp");
    EXPECT_TRUE(fs::is_directory(root / "Upper.PLVP"));

    // A regular file at a package name is refused rather than overwritten.
    tests::writeTestFile(target, "not a package");
    const char* replaced = "The recovery package was replaced by another file.";
    EXPECT_EQ(failure([&] { writeFreshRecovery(songNamed("x"), target, plainWriter); }), replaced);
    fs::remove(target);
    // A symlink to a package is refused too, and the package it points at keeps its earlier song.
    fs::create_directory_symlink(root / "Upper.PLVP", target);
    EXPECT_NE(failure([&] { writeFreshRecovery(songNamed("x"), target, plainWriter); }), "accepted");
    EXPECT_EQ(readProject(root / "Upper.PLVP"), songNamed("upper"));
    EXPECT_TRUE(privateDirectories(root).empty());
}

TEST_F(RecoveryCheckpointsTest, FailuresBeforeTheSwapLeaveTheTargetAndNoPrivateDirectory)
{
    writeFreshRecovery(songNamed("kept"), target, plainWriter);
    const std::string before = music(target);

    onStage = [&](int stage)
    {
        // The live package is edited after the journal is ready, so it no longer matches the
        // reference the write recorded. The write raises SaveConflict and keeps the outside edit.
        if (stage == 1)
            tests::writeTestFile(target / "Project.plv", before + " ");
    };
    EXPECT_THROW(writeFreshRecovery(songNamed("new"), target, plainWriter), persistence_detail::SaveConflict);
    EXPECT_EQ(music(target), before + " ");
    EXPECT_TRUE(privateDirectories(root).empty());
    // Restores the original text so the later cases start from the same package.
    tests::writeTestFile(target / "Project.plv", before);

    onStage = [](int stage)
    {
        if (stage == 0)
            platform::detail::armFileFault(platform::FileFault::write, 1, ENOSPC);
    };
    EXPECT_NE(failure([&] { writeFreshRecovery(songNamed("new"), target, plainWriter); }), "accepted");
    EXPECT_EQ(music(target), before);
    EXPECT_TRUE(privateDirectories(root).empty());

    // The prepared package cannot be renamed in: the previous one is put back.
    onStage = [](int stage)
    {
        if (stage == 1)
            platform::detail::armFileFault(platform::FileFault::rename, 2, EIO);
    };
    EXPECT_TRUE(failure([&] { writeFreshRecovery(songNamed("new"), target, plainWriter); })
                    .starts_with("Publish recovery without replacement"));
    EXPECT_EQ(music(target), before);
    EXPECT_TRUE(privateDirectories(root).empty());

    // When it cannot be put back either, it stays where it is and says so.
    onStage = [](int stage)
    {
        if (stage == 1)
            platform::detail::armFileFault(platform::FileFault::rename, 2, EIO, 2);
    };
    const std::string interrupted =
        failure([&] { writeFreshRecovery(songNamed("new"), target, plainWriter); });
    // Only one staging folder is left, holding the previous package as Previous.plvp. The message
    // points there because the target itself is gone.
    const auto left = privateDirectories(root);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(interrupted,
              "Recovery publication was interrupted. The previous complete package is preserved at " +
                  (left[0] / "Previous.plvp").string());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(music(left[0] / "Previous.plvp"), before);

    // The next start puts it back and keeps the new package in history.
    onStage = nullptr;
    // Reconciliation needs no observer hook here.
    EXPECT_TRUE(reconcileRecoveryDirectories(target, std::nullopt));
    EXPECT_EQ(music(target), before);
    EXPECT_TRUE(privateDirectories(root).empty());
    // One history entry results, holding the song whose publication was cut short.
    ASSERT_EQ(listManagedHistory(history).size(), 1u);
    EXPECT_EQ(readProject(listManagedHistory(history)[0].archivePath), songNamed("new"));
}

TEST_F(RecoveryCheckpointsTest, AFailureAfterTheSwapKeepsThePreviousPackageAndJournal)
{
    writeFreshRecovery(songNamed("old"), target, plainWriter);
    onStage = [](int stage)
    {
        // Stage 7 follows the swap, so throwing there leaves the new song visible at the target.
        // The previous package and its journal stay in the staging folder, and the message ends
        // with the observer's own text.
        if (stage == 7)
            throw std::runtime_error("stopped");
    };
    const std::string refused = failure([&] { writeFreshRecovery(songNamed("new"), target, plainWriter); });
    const auto left = privateDirectories(root);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(refused,
              "Recovery is visible but its directory publication could not be confirmed. Prior complete "
              "data and its journal remain at " +
                  left[0].string() + ". stopped");
    EXPECT_EQ(readProject(target), songNamed("new"));
    EXPECT_EQ(readProject(left[0] / "Previous.plvp"), songNamed("old"));
}

TEST_F(RecoveryCheckpointsTest, PreparedRecoveryKeepsOnlyQuotedMedia)
{
    const RecoveryWriter withStray = [](const Song& song, const fs::path& path)
    {
        saveProjectPackage(song, path);
        // Adds a 64-character media file that the song does not refer to.
        tests::writeTestFile(path / "Media" / (std::string(64, 'f') + ".pcm"), "stray");
    };
    writeFreshRecovery(songWithMedium(), target, withStray);
    EXPECT_FALSE(fs::exists(target / "Media" / (std::string(64, 'f') + ".pcm")));
    // Only the song's own medium reaches the published package.
    EXPECT_EQ(std::distance(fs::directory_iterator(target / "Media"), fs::directory_iterator()), 1);
}

TEST_F(RecoveryCheckpointsTest, CheckpointsArePublishedOnceUnderTheirMarker)
{
    writeFreshRecovery(songWithMedium(), target, plainWriter);
    const fs::path first = history / "one-recovery.plvp";
    // Returns true when a checkpoint is published. The copy carries the same Project.plv and gets
    // a history marker.
    EXPECT_TRUE(checkpointRecoveryPackage(target, first));
    EXPECT_EQ(music(first), music(target));
    // The marker opens with a 28-character header line, newline included.
    EXPECT_EQ(tests::readTestFile(historyMarkerPath(first)).substr(0, 28), "QUILLVANE_MANAGED_HISTORY 2\n");
    ASSERT_EQ(listManagedHistory(history).size(), 1u);
    EXPECT_EQ(listManagedHistory(history)[0].archivePath, first);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 4), 1);

    // The same music and state again is not published.
    EXPECT_FALSE(checkpointRecoveryPackage(target, history / "two-recovery.plvp"));
    // A repeated checkpoint creates neither the package nor its marker.
    EXPECT_FALSE(fs::exists(history / "two-recovery.plvp"));
    EXPECT_FALSE(fs::exists(historyMarkerPath(history / "two-recovery.plvp")));

    const char* taken = "A recovery checkpoint with this name already exists.";
    // checkpointProject refuses an existing package name, and also a name for which only a marker
    // exists.
    EXPECT_EQ(failure([&] { (void)checkpointProject(songNamed("x"), first, plainWriter); }), taken);
    tests::writeTestFile(historyMarkerPath(history / "three-project.plvp"), "x");
    EXPECT_EQ(
        failure([&]
                { (void)checkpointProject(songNamed("x"), history / "three-project.plvp", plainWriter); }),
        taken);
    EXPECT_TRUE(checkpointProject(songNamed("x"), history / "four-project.plvp", plainWriter));
    EXPECT_EQ(readProject(history / "four-project.plvp"), songNamed("x"));

    // Reporting 1 byte free makes the space check refuse, and nothing is left behind in history.
    platform::detail::reportFreeSpace(1);
    EXPECT_EQ(failure([&] { (void)checkpointRecoveryPackage(target, history / "five-recovery.plvp"); }),
              "Not enough disk space to prepare recovery history.");
    EXPECT_FALSE(fs::exists(history / "five-recovery.plvp"));
    EXPECT_TRUE(privateDirectories(history).empty());
}

TEST_F(RecoveryCheckpointsTest, ACheckpointWithTakesThatCannotBeConfirmedStaysVisible)
{
    const fs::path destination = history / "takes-project.plvp";
    onStage = [](int stage)
    {
        // The directory flush fails at stage 3, after the checkpoint became visible. The error
        // therefore names both the destination and the journal kept in the staging folder, whose
        // state is still ready.
        if (stage == 3)
            platform::detail::armFileFault(platform::FileFault::directoryFlush, 1, EIO);
    };
    const std::string refused =
        failure([&] { (void)checkpointProject(testing::recordingBaseSong(), destination, takesWriter()); });
    const auto left = privateDirectories(history);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(
        refused.starts_with("The complete checkpoint is visible at " + destination.string() +
                            ", but its directory publication could not be confirmed. Its recovery journal "
                            "remains at " +
                            left[0].string() + ". Flush recovery storage before publication"))
        << refused;
    // The takes saved alongside still load, so the visible checkpoint is complete despite the
    // failed confirmation.
    EXPECT_EQ(loadRecordingState(destination, {}).status, RecordingStateLoadStatus::loaded);
    ASSERT_EQ(listManagedHistory(history).size(), 1u);
    const auto journal = parseRecoveryJournal(tests::readTestFile(left[0] / ".journal"));
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->workState, "ready");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage
