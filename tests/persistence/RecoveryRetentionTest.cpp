/*
 * Tests retention of automatic recovery checkpoints in Project History. A checkpoint becomes
 * managed only through a private marker whose recorded fingerprint still matches it.
 * enforceRecoveryLimits retires the oldest managed checkpoints until count and byte limits fit,
 * sparing the newest and any open project. The tests also cover admission of confirmed recording
 * publications and the removal of obsolete markers. The fixture creates the history folder up
 * front, records every observer stage in `stages`, and lets a test arm a file fault at a chosen
 * stage through onStage. Marker modification times set by mark give checkpoints their age order.
 */
#include "persistence/RecoveryRetention.h"

#include "persistence/PublicationDurabilityError.h"
#include "persistence/RecoveryDirectoryOwner.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryJournal.h"
#include "persistence/RecoveryObserver.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "persistence/SaveConflict.h"
#include "platform/FileFaults.h"

#include "RecoveryPackageFixture.h"
#include "recording/RecordingSessionFixture.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using Limits = PersistenceService::HistoryLimits;

// 2^40 bytes, a byte limit large enough that only the count limit decides retirement.
constexpr std::uint64_t plenty = std::uint64_t { 1 } << 40;

class RecoveryRetentionTest : public testing::RecoveryPackageTest
{
protected:
    fs::path history = root / "Project History";
    std::vector<int> stages;
    std::function<void(int)> onStage;
    // With an observer installed, released private directories are removed at once.
    std::function<void(int)> observer = [this](int stage)
    {
        stages.push_back(stage);
        if (onStage)
            onStage(stage);
    };
    const RecoveryObserverScope scope { observer };

    // Created first because marker writing and limit enforcement in these tests expect an existing
    // folder.
    RecoveryRetentionTest() { fs::create_directory(history); }

    // Marks an existing checkpoint as managed, its marker written at `seconds`.
    fs::path mark(const fs::path& checkpoint, long seconds)
    {
        // The marker records the root-digest fingerprint. The touch then sets its modification
        // time, which orders checkpoints from oldest to newest in these tests.
        const fs::path marker = historyMarkerPath(checkpoint);
        (void)writeRetentionMarker(fingerprintRecoveryStorage(checkpoint, true), checkpoint, marker);
        touch(marker, seconds);
        return checkpoint;
    }

    fs::path admit(const std::string& name, long seconds)
    {
        // Every admitted checkpoint is the same starter song, so all have the same byte size.
        return mark(writePackage(testing::recordingBaseSong(), history / name), seconds);
    }

    // A confirmed recording publication of a package with takes.
    RecordingProjectPublication saveWithTakes(const fs::path& destination)
    {
        // The session parts need a working folder outside history.
        fs::create_directories(root / "work");
        const testing::RecordingSessionParts parts(root / "work");
        RecordingSavePlan plan;
        plan.song = std::make_shared<const Song>(testing::recordingBaseSong());
        plan.session = parts.session(parts.state);
        plan.main = testing::newTarget(destination, 100);
        // A nonzero status throws its message, so a broken setup fails loudly rather than handing
        // on an unconfirmed publication.
        const RecordingSaveResult saved = saveRecordingProject(plan, {});
        if (saved.status != 0)
            throw std::runtime_error(saved.message);
        return saved.main;
    }

    std::vector<fs::path> managedNames() const
    {
        std::vector<fs::path> names;
        for (const auto& entry : listManagedHistory(history))
            names.push_back(entry.archivePath.filename());
        return names;
    }

    std::vector<fs::path> privateDirectories() const { return listPrivateRecoveryDirectories(history); }
};

// Checks the marker format, its file mode and that an existing marker is never overwritten.
TEST_F(RecoveryRetentionTest, MarkersAreFourPrivateLinesWrittenOnlyOnce)
{
    // The name contains a quote to show that the marker escapes it inside its quoted name line.
    const fs::path checkpoint = writePackage(testing::recordingBaseSong(), history / "a\"b-project.plvp");
    const RecoveryFingerprint fingerprint = fingerprintRecoveryStorage(checkpoint, true);
    const fs::path marker = historyMarkerPath(checkpoint);
    // The marker is a hidden sibling: a fixed prefix, the checkpoint's name, then .meta.
    EXPECT_EQ(marker, history / ".quillvane-history-a\"b-project.plvp.meta");
    EXPECT_EQ(writeRetentionMarker(fingerprint, checkpoint, marker), marker);
    // Four lines: a version 2 header, the escaped quoted name, the quoted fingerprint text and the
    // byte count.
    EXPECT_EQ(tests::readTestFile(marker), "QUILLVANE_MANAGED_HISTORY 2\n\"a\\\"b-project.plvp\"\n\"" +
                                               fingerprint.text + "\"\n" + std::to_string(fingerprint.bytes) +
                                               "\n");
    struct stat status
    {
    };
    ASSERT_EQ(::stat(marker.c_str(), &status), 0);
    // Owner read and write only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A second write to the same marker path throws instead of replacing it.
    EXPECT_TRUE(failure([&] { (void)writeRetentionMarker(fingerprint, checkpoint, marker); })
                    .starts_with("Mark automatic recovery checkpoint"));

    const auto listed = listManagedHistory(history);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].archivePath, checkpoint);
    EXPECT_EQ(listed[0].fingerprintText, fingerprint.text);
    EXPECT_EQ(listed[0].bytes, fingerprint.bytes);
    EXPECT_TRUE(listed[0].rootDigest);
}

// Only two markers still describe their checkpoints, so only those two are managed. Unmatched
// checkpoints count as other entries.
TEST_F(RecoveryRetentionTest, OnlyMarkersThatDescribeTheirCheckpointAreManaged)
{
    admit("kept-project.plvp", 100);
    const fs::path versionOne = writePackage(testing::recordingBaseSong(), history / "old-recovery.plvp");
    const RecoveryFingerprint withoutRoot = fingerprintRecoveryStorage(versionOne, false);
    // A hand-written version 1 marker with a fingerprint taken without the root digest is still
    // accepted.
    tests::writeTestFile(historyMarkerPath(versionOne),
                         "QUILLVANE_MANAGED_HISTORY 1\n\"old-recovery.plvp\"\n\"" + withoutRoot.text +
                             "\"\n" + std::to_string(withoutRoot.bytes) + "\n");

    // Each of these checkpoints has a marker that must not be trusted.
    const fs::path touched = admit("touched-project.plvp", 100);
    // Touching the music changes the checkpoint's fingerprint, so its marker no longer matches.
    touch(touched / "Project.plv", 5);
    const fs::path suffix = writePackage(testing::recordingBaseSong(), history / "other.plvp");
    const fs::path folderPart = writePackage(testing::recordingBaseSong(), history / "inner-project.plvp");
    const RecoveryFingerprint suffixPrint = fingerprintRecoveryStorage(suffix, true);
    const RecoveryFingerprint folderPrint = fingerprintRecoveryStorage(folderPart, true);
    auto markerText = [](const std::string& name, const RecoveryFingerprint& print, const std::string& bytes)
    { return "QUILLVANE_MANAGED_HISTORY 2\n\"" + name + "\"\n\"" + print.text + "\"\n" + bytes + "\n"; };
    // This marker's fingerprint matches, yet other.plvp is not managed; its name lacks the
    // -project or -recovery ending that the managed names here carry.
    tests::writeTestFile(historyMarkerPath(suffix),
                         markerText("other.plvp", suffixPrint, std::to_string(suffixPrint.bytes)));
    // A recorded name with a folder part does not describe the sibling checkpoint.
    tests::writeTestFile(historyMarkerPath(folderPart),
                         markerText("x/inner-project.plvp", folderPrint, std::to_string(folderPrint.bytes)));
    const fs::path negative = writePackage(testing::recordingBaseSong(), history / "negative-project.plv");
    // A negative byte count makes the marker unreadable as a record.
    tests::writeTestFile(
        historyMarkerPath(negative),
        markerText("negative-project.plv", fingerprintRecoveryStorage(negative, true), "-1"));
    // The hidden folder is not counted among the other entries below.
    fs::create_directory(history / ".hidden-project.plvp");

    EXPECT_EQ(managedNames(), (std::vector<fs::path> { "kept-project.plvp", "old-recovery.plvp" }));
    const auto versions = listManagedHistory(history);
    // versions[1] is old-recovery.plvp, ordered after kept-project.plvp because its marker was
    // written at the current time rather than at 100 seconds. Its version 1 marker reports no root
    // digest.
    EXPECT_FALSE(versions[1].rootDigest);

    const auto status = enforceRecoveryLimits(history, Limits { 10, plenty }, std::nullopt);
    EXPECT_EQ(status.checkpoints, 2u);
    // The other entries are the four checkpoints with untrusted markers. Their bytes come from the
    // plain fingerprint, and none count towards the limits.
    EXPECT_EQ(status.otherEntries, 4u);
    EXPECT_EQ(status.otherBytes, fingerprintRecoveryStorage(touched, false).bytes +
                                     fingerprintRecoveryStorage(suffix, false).bytes +
                                     fingerprintRecoveryStorage(folderPart, false).bytes +
                                     fingerprintRecoveryStorage(negative, false).bytes);
    EXPECT_FALSE(status.overLimit);
    EXPECT_EQ(status.statusText, "");
}

// Shows retirement by count and then by bytes, oldest marker time first.
TEST_F(RecoveryRetentionTest, TheOldestAreRetiredUntilTheCountFits)
{
    // Markers at 1000 to 1020 seconds make cp100 the oldest and cp120 the newest.
    for (int n = 0; n < 21; ++n)
        admit("cp" + std::to_string(100 + n) + "-recovery.plvp", 1000 + n);
    const auto bytesEach = listManagedHistory(history)[0].bytes;

    // Exactly at the limit nothing is retired and no stage is reported.
    auto status = enforceRecoveryLimits(history, Limits { 21, plenty }, std::nullopt);
    EXPECT_EQ(status.checkpoints, 21u);
    EXPECT_TRUE(stages.empty());

    status = enforceRecoveryLimits(history, Limits { 20, plenty }, std::nullopt);
    EXPECT_EQ(status.checkpoints, 20u);
    EXPECT_EQ(status.checkpointBytes, 20 * bytesEach);
    EXPECT_FALSE(status.overLimit);
    EXPECT_EQ(status.statusText, "");
    EXPECT_FALSE(fs::exists(history / "cp100-recovery.plvp"));
    EXPECT_FALSE(fs::exists(historyMarkerPath(history / "cp100-recovery.plvp")));
    EXPECT_TRUE(fs::exists(history / "cp101-recovery.plvp"));
    // One retirement reports stage 6 once.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 6), 1);
    EXPECT_TRUE(privateDirectories().empty());

    // By bytes too: two more go, and the newest stays even when it alone is too large.
    status = enforceRecoveryLimits(history, Limits { 100, 18 * bytesEach }, std::nullopt);
    EXPECT_EQ(status.checkpoints, 18u);
    EXPECT_EQ(managedNames().front(), "cp103-recovery.plvp");
    // A limit below one checkpoint's size still keeps the newest, so overLimit is set and
    // explained.
    status = enforceRecoveryLimits(history, Limits { 100, bytesEach - 1 }, std::nullopt);
    EXPECT_EQ(status.checkpoints, 1u);
    EXPECT_TRUE(status.overLimit);
    EXPECT_EQ(
        status.statusText,
        "Recovery history exceeds its limit because the newest complete checkpoint or an open project is "
        "retained.");
    EXPECT_EQ(managedNames(), std::vector<fs::path> { "cp120-recovery.plvp" });
}

// Shows that a limit never retires the open project and that checkpoints with equal times are
// ordered by path.
TEST_F(RecoveryRetentionTest, TheOpenProjectIsNeverRetiredAndEqualTimesOrderByPath)
{
    const fs::path open = admit("b-project.plvp", 500);
    // a and b share time 500, so a sorts first by path and b second.
    admit("a-project.plvp", 500);
    admit("c-project.plvp", 600);
    EXPECT_EQ(managedNames(),
              (std::vector<fs::path> { "a-project.plvp", "b-project.plvp", "c-project.plvp" }));

    // The open project is given as a file inside b, so b is spared and the oldest, a, is retired
    // instead.
    auto status = enforceRecoveryLimits(history, Limits { 2, plenty }, open / "Project.plv");
    EXPECT_EQ(managedNames(), (std::vector<fs::path> { "b-project.plvp", "c-project.plvp" }));
    // The open project is given here as the package itself. b is the oldest but open and c is the
    // newest, so both stay over a limit of 1.
    status = enforceRecoveryLimits(history, Limits { 1, plenty }, open);
    EXPECT_EQ(status.checkpoints, 2u);
    EXPECT_TRUE(status.overLimit);
    EXPECT_EQ(managedNames(), (std::vector<fs::path> { "b-project.plvp", "c-project.plvp" }));
}

// A confirmed recording publication is admitted once, and any altered copy of it is refused.
TEST_F(RecoveryRetentionTest, ARecordingPublicationIsAdmittedOnceAndOnlyAsItWasConfirmed)
{
    const RecordingProjectPublication publication = saveWithTakes(history / "Take-project.plvp");
    ASSERT_TRUE(publication.confirmed);
    EXPECT_TRUE(retainRecordingCandidate(publication));
    EXPECT_EQ(managedNames(), std::vector<fs::path> { "Take-project.plvp" });
    // A second admission of the same publication reports false rather than writing a second
    // marker.
    EXPECT_FALSE(retainRecordingCandidate(publication));
    EXPECT_TRUE(privateDirectories().empty());

    const char* refused =
        "Only a confirmed recording candidate in Project History can enter automatic retention.";
    // Each change breaks one condition: the name lacks -project, the path lies outside history,
    // the publication is unconfirmed, its state is cleared, or the folders flag is flipped.
    const std::vector<std::function<void(RecordingProjectPublication&)>> changes = {
        [&](RecordingProjectPublication& p) { p.path = history / "Take.plvp"; },
        [&](RecordingProjectPublication& p) { p.path = root / "Take-project.plvp"; },
        [](RecordingProjectPublication& p) { p.confirmed = false; },
        [](RecordingProjectPublication& p) { p.state.reset(); },
        [](RecordingProjectPublication& p) { p.foldersPublished = !p.foldersPublished; },
    };
    for (std::size_t n = 0; n < changes.size(); ++n)
    {
        // Each case changes a fresh copy, so exactly one condition differs from the accepted
        // publication.
        RecordingProjectPublication changed = publication;
        changes[n](changed);
        EXPECT_EQ(failure([&] { (void)retainRecordingCandidate(changed); }), refused) << n;
    }
}

// Shows what happens when the archive changes after its marker was written.
TEST_F(RecoveryRetentionTest, AChangedCheckpointBehindAnExistingMarkerIsPreserved)
{
    const RecordingProjectPublication publication = saveWithTakes(history / "Take-project.plvp");
    EXPECT_TRUE(retainRecordingCandidate(publication));
    // Same bytes, new time: the receipt still matches, the recorded fingerprint does not.
    touch(history / "Take-project.plvp" / "RecordingState" / "manifest.json", 7);
    EXPECT_EQ(failure([&] { (void)retainRecordingCandidate(publication); }),
              "The recording history marker changed or is unknown; the archive was preserved.");
    EXPECT_TRUE(fs::exists(history / "Take-project.plvp"));

    // Changed music is not the publication any more.
    tests::writeTestFile(history / "Take-project.plvp" / "Project.plv", "changed");
    // Changed music makes the archive no longer the publication, which is reported as a save
    // conflict rather than a marker mismatch.
    EXPECT_THROW((void)retainRecordingCandidate(publication), persistence_detail::SaveConflict);
}

TEST_F(RecoveryRetentionTest, AnUnconfirmedMarkerFlushKeepsTheMarkerAndTheJournal)
{
    const RecordingProjectPublication publication = saveWithTakes(history / "Take-project.plvp");
    // A directory flush fault armed at stage 2 fails marker publication after the marker is
    // already visible.
    onStage = [](int stage)
    {
        if (stage == 2)
            platform::detail::armFileFault(platform::FileFault::directoryFlush, 1, EIO);
    };
    try
    {
        (void)retainRecordingCandidate(publication);
        ADD_FAILURE() << "the failed flush was not reported";
    }
    catch (const PublicationDurabilityError& error)
    {
        EXPECT_TRUE(
            std::string(error.what())
                .starts_with("The recording archive is unchanged and its history marker is visible, but "
                             "marker publication could not be confirmed. Flush recovery storage before "
                             "publication"))
            << error.what();
    }
    // The visible marker makes the checkpoint managed, and its private directory with the journal
    // is kept.
    EXPECT_EQ(managedNames(), std::vector<fs::path> { "Take-project.plvp" });
    EXPECT_EQ(privateDirectories().size(), 1u);
}

// Shows that a failed rename during retirement leaves the checkpoint whole and reports the
// failure.
TEST_F(RecoveryRetentionTest, AFailedRetirementKeepsTheCheckpointAndItsMarker)
{
    const fs::path oldest = admit("a-project.plvp", 100);
    admit("b-project.plvp", 200);
    // The rename fault at stage 1 hits the retirement of a, the older checkpoint.
    onStage = [](int stage)
    {
        if (stage == 1)
            platform::detail::armFileFault(platform::FileFault::rename, 1, EIO);
    };
    const auto status = enforceRecoveryLimits(history, Limits { 1, plenty }, std::nullopt);
    EXPECT_TRUE(status.statusText.starts_with(
        "Some automatic checkpoints could not be retired: Publish recovery without replacement"))
        << status.statusText;
    EXPECT_TRUE(status.statusText.ends_with(" Recovery history remains above its configured limit."));
    EXPECT_TRUE(status.overLimit);
    EXPECT_EQ(status.checkpoints, 2u);
    EXPECT_TRUE(fs::exists(oldest / "Project.plv"));
    EXPECT_EQ(managedNames().size(), 2u);
    // A plain checkpoint's failed retirement leaves no private directory, unlike the case with
    // takes below.
    EXPECT_TRUE(privateDirectories().empty());
}

// Shows that an interrupted retirement of a checkpoint with takes leaves a journal that a later
// pass can follow.
TEST_F(RecoveryRetentionTest, AnInterruptedRetirementWithTakesLeavesAReadyJournal)
{
    const fs::path takes = history / "Take-project.plvp";
    ASSERT_TRUE(retainRecordingCandidate(saveWithTakes(takes)));
    // Marker time 100 makes the checkpoint with takes older than b at 200, so it is the one
    // retired.
    touch(historyMarkerPath(takes), 100);
    admit("b-project.plvp", 200);
    onStage = [](int stage)
    {
        if (stage == 1)
            platform::detail::armFileFault(platform::FileFault::rename, 1, EIO);
    };
    auto status = enforceRecoveryLimits(history, Limits { 1, plenty }, std::nullopt);
    EXPECT_TRUE(status.statusText.starts_with("Some automatic checkpoints could not be retired: "));
    // RecordingState is still in place, so the failed rename has not split the checkpoint.
    EXPECT_TRUE(fs::exists(takes / "RecordingState"));
    const auto left = privateDirectories();
    ASSERT_EQ(left.size(), 1u);
    // The journal inside the kept private directory records a retirement that reached ready,
    // naming the held checkpoint.
    const auto journal = parseRecoveryJournal(tests::readTestFile(left[0] / ".journal"));
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->workKind, "retirement");
    EXPECT_EQ(journal->workState, "ready");
    EXPECT_EQ(journal->heldName, "Take-project.plvp");
    EXPECT_EQ(status.preservedDirectories, 1u);
    EXPECT_TRUE(status.statusText.ends_with(
        " Interrupted or changed private recovery data was preserved for review."));

    // Without the fault the checkpoint with takes is retired whole.
    onStage = nullptr;
    status = enforceRecoveryLimits(history, Limits { 1, plenty }, std::nullopt);
    EXPECT_EQ(status.checkpoints, 1u);
    EXPECT_FALSE(fs::exists(takes));
    EXPECT_FALSE(fs::exists(historyMarkerPath(takes)));
    // The earlier preserved directory is untouched by the second pass.
    EXPECT_EQ(privateDirectories(), left);
}

// Shows how private directories are counted: one held open as busy, one unknown as preserved.
TEST_F(RecoveryRetentionTest, PrivateDirectoriesCountAsBusyOrPreserved)
{
    auto held = stageRecoveryDirectory(root, "recovery", "Recovery.plvp", "Recovery.plvp");
    fs::create_directory(history / ".quillvane-recovery-abc123");
    tests::writeTestFile(history / ".quillvane-recovery-abc123" / "stray", "12345");
    // The status text of a live staging folder (busy) is empty. A leftover private folder
    // (preserved) adds the note, with its leading space kept.
    const auto status = enforceRecoveryLimits(history, Limits { 1, plenty }, std::nullopt);
    EXPECT_EQ(status.busyDirectories, 1u);
    EXPECT_EQ(status.busyBytes, fingerprintRecoveryStorage(held->path, false).bytes);
    EXPECT_GT(status.busyBytes, 0u);
    EXPECT_EQ(status.preservedDirectories, 1u);
    // Only the 5 bytes of the stray file are counted.
    EXPECT_EQ(status.preservedBytes, 5u);
    EXPECT_EQ(status.otherEntries, 0u);
    EXPECT_EQ(status.statusText, " Interrupted or changed private recovery data was preserved for review.");
}

// Shows that removeObsoleteHistoryMarker deletes a marker only when its checkpoint is gone and the
// marker records exactly the given fingerprint text and byte count.
TEST_F(RecoveryRetentionTest, ObsoleteMarkersGoOnlyWhenTheyRecordWhatWasRetired)
{
    const fs::path gone = admit("gone-project.plvp", 100);
    const auto entry = listManagedHistory(history).at(0);
    fs::remove_all(gone);
    removeObsoleteHistoryMarker(gone, entry.fingerprintText, entry.bytes + 1);
    // A wrong byte count or an empty fingerprint text both leave the marker.
    removeObsoleteHistoryMarker(gone, "", entry.bytes);
    EXPECT_TRUE(fs::exists(entry.markerPath));
    removeObsoleteHistoryMarker(gone, entry.fingerprintText, entry.bytes);
    EXPECT_FALSE(fs::exists(entry.markerPath));

    // A checkpoint still present, or a version 1 marker, stays.
    const fs::path present = admit("present-project.plvp", 100);
    const auto kept = listManagedHistory(history).at(0);
    // The marker of a checkpoint still present stays even when both values match.
    removeObsoleteHistoryMarker(present, kept.fingerprintText, kept.bytes);
    EXPECT_TRUE(fs::exists(kept.markerPath));
    const fs::path old = history / "old-project.plv";
    tests::writeTestFile(historyMarkerPath(old),
                         "QUILLVANE_MANAGED_HISTORY 1\n\"old-project.plv\"\n\"7\"\n3\n");
    // A version 1 marker stays even when its text and bytes match.
    removeObsoleteHistoryMarker(old, "7", 3);
    EXPECT_TRUE(fs::exists(historyMarkerPath(old)));
}

// A missing history folder lists as empty, while a history that is a link makes enforcement throw.
TEST_F(RecoveryRetentionTest, HistoryMustBeARealFolder)
{
    fs::remove(history);
    EXPECT_TRUE(listManagedHistory(history).empty());
    fs::create_directory(root / "real");
    fs::create_directory_symlink(root / "real", history);
    EXPECT_EQ(failure(
                  [&] {
                      (void)enforceRecoveryLimits(history, Limits { 1, 1 }, std::nullopt);
                  }),
              "Project History must be an ordinary directory.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage
