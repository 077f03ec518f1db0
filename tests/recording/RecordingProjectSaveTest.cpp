/*
 * Tests how recording projects are saved. A new package appears with its musical document, take
 * state and folders in one publication. Generation serials follow the destination's index and stop
 * at a limit. Detached take groups are archived to portable packages. Cancels, thrown
 * interruptions and armed file faults at named checkpoints leave flags that match what is on disk.
 * Changes made outside the save, and retained originals that do not match their descriptors, are
 * refused. Each save receives a RecordingSavePlan and RecordingStorageOptions, whose
 * checkpointObserver hears every named step and whose cancelQuery is polled as the save runs.
 * Results are checked by reopening the package through loadRecordingProject.
 */
#include "recording/RecordingProjectSave.h"

#include "document/recordings/RecordingStateError.h"
#include "platform/FileFaults.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingProjectLoad.h"
#include "recording/RecordingStateLoad.h"
#include "recording/RetainedSourceValidation.h"

#include "RecordingSessionFixture.h"
#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <cerrno>
#include <cstring>
#include <set>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::uuid;

// Members are initialised in declaration order after the base fixture has made root. work must
// therefore come before parts, which is built on it.
class RecordingProjectSaveTest : public testing::RecordingStorageTest
{
protected:
    // Held as a member so the rules last for the whole test.
    const testing::ScopedProjectCheckRules rules;
    fs::path work = makeFolder("work");
    fs::path workspace = makeFolder("workspace");
    testing::RecordingSessionParts parts { work };
    std::shared_ptr<const Song> song = std::make_shared<const Song>(testing::recordingBaseSong());
    // Nothing exists at this path until a save publishes it.
    fs::path project = root / "Song.plvp";

    fs::path makeFolder(const char* name)
    {
        fs::create_directory(root / name);
        return root / name;
    }

    // Builds the base song with one extra track. Saves alternate between it and the base song so
    // that each save changes the musical document on disk.
    static std::shared_ptr<const Song> songWithTrack(const char* id)
    {
        Song changed = testing::recordingBaseSong();
        changed.tracks.push_back(testing::plainTrack(id, 0));
        return std::make_shared<const Song>(std::move(changed));
    }

    // The plan carries no folders; callers that need folders set them afterwards.
    RecordingSavePlan planFor(std::shared_ptr<const Song> saved, const RecordingState& attached,
                              RecordingProjectTarget target)
    {
        RecordingSavePlan plan;
        plan.song = std::move(saved);
        plan.session = parts.session(attached);
        plan.main = std::move(target);
        return plan;
    }

    // A saved package holding the session's state with `serial` (the save adds one).
    RecordingSaveResult saveNew(std::uint64_t serial = 2)
    {
        RecordingState attached = parts.state;
        attached.serial = serial;
        auto plan = planFor(song, attached, testing::newTarget(project, 100));
        // Ungrouped folders, so a later save with grouped folders differs from this one.
        plan.folders = std::make_shared<const TrackFolderState>(testing::groupedFolders(*song, false));
        return saveRecordingProject(plan, {});
    }

    RecordingProjectLoadResult open() { return loadRecordingProject(project, workspace, {}); }

    // What the destination holds now, for comparing before and after a failed save.
    std::string musicalBytes() const { return tests::readTestFile(project / "Project.plv"); }
};

TEST_F(RecordingProjectSaveTest, ANewPackageArrivesWithItsTakesAndFoldersInOnePublication)
{
    RecordingState attached = parts.state;
    auto plan = planFor(song, attached, testing::newTarget(project, 100));
    plan.folders = std::make_shared<const TrackFolderState>(testing::groupedFolders(*song, true));
    std::vector<std::string> steps;
    // symlink_status also catches a dangling link, so the flag is true only when nothing at all
    // sits at the destination while the Windows document is being published.
    bool emptyBeforeWindowsPublication = false;
    RecordingStorageOptions options;
    options.checkpointObserver = [&](std::string_view step)
    {
        steps.emplace_back(step);
        if (step == "before-windows-publication")
            emptyBeforeWindowsPublication = !fs::exists(fs::symlink_status(project));
    };

    const RecordingSaveResult result = saveRecordingProject(plan, options);
    ASSERT_EQ(result.status, 0) << result.message;
    EXPECT_TRUE(emptyBeforeWindowsPublication);
    const RecordingProjectPublication& published = result.main;
    EXPECT_EQ(published.path, project);
    // A fully successful save sets all four flags.
    EXPECT_TRUE(published.projectPublished && published.recordingPublished && published.foldersPublished &&
                published.confirmed);
    for (const char* entry : { "Project.plv", "RecordingState", "WorkspaceState" })
        EXPECT_TRUE(fs::exists(project / entry)) << entry;
    EXPECT_EQ(published.projectSha256, testing::fileSha256(project / "Project.plv"));
    EXPECT_EQ(published.indexSha256, testing::fileSha256(project / "RecordingState" / "manifest.json"));
    ASSERT_TRUE(published.state);
    // The generation id comes from the seed the target was made with.
    EXPECT_EQ(published.state->generationId, uuid(100));
    // The new state is bound to the exact musical document it was saved with.
    EXPECT_EQ(published.state->baseSha256, published.projectSha256);
    EXPECT_EQ(published.state->serial, parts.state.serial + 1);

    // The named steps come in the order a reader of the save's log expects.
    const std::vector<std::string> order = {
        "before-base-serialization",  "after-base-serialization",   "prepared",
        "before-project-publication", "before-windows-publication", "before-base-commit",
        "after-base-commit"
    };
    // Steps outside the named list are dropped, so other steps may come in between. The equality
    // then requires each named step to appear exactly once and in this order.
    std::vector<std::string> seen;
    for (const auto& step : steps)
        if (std::find(order.begin(), order.end(), step) != order.end())
            seen.push_back(step);
    EXPECT_EQ(seen, order);

    // The reopened package must yield the same state and digests that the save reported.
    const RecordingProjectLoadResult loaded = open();
    EXPECT_EQ(loaded.recordingStatus, 1) << loaded.message;
    ASSERT_NE(loaded.session, nullptr);
    EXPECT_EQ(loaded.session->state, published.state);
    EXPECT_EQ(loaded.indexSha256, published.indexSha256);
    EXPECT_EQ(loaded.projectSha256, published.projectSha256);
    EXPECT_EQ(loaded.windowsStateSha256, published.windowsStateSha256);
    EXPECT_EQ(loaded.folders.status, WorkspaceFoldersLoad::applied);
    ASSERT_NE(loaded.folders.folders, nullptr);
    EXPECT_EQ(*loaded.folders.folders, *plan.folders);
    EXPECT_EQ(loaded.folders.digest, published.foldersSha256);
}

TEST_F(RecordingProjectSaveTest, GenerationSerialsFollowTheDestinationsIndex)
{
    ASSERT_EQ(saveNew(2).status, 0); // serial 3
    auto loaded = open();
    RecordingState attached = parts.state;
    // The attached serial 8 is above the index's largest serial 3, so the new serial is 8 + 1 = 9.
    attached.serial = 8;
    auto result = saveRecordingProject(
        planFor(songWithTrack("track-x"), attached, testing::targetAfterLoad(project, loaded, 101)), {});
    ASSERT_EQ(result.status, 0) << result.message;
    ASSERT_EQ(result.main.state->serial, 9u);
    // The index keeps the earlier generation alongside the new one.
    std::set<std::uint64_t> serials;
    for (const auto& entry :
         parseRecordingIndex(tests::readTestFile(project / "RecordingState/manifest.json")).states)
        serials.insert(entry.serial);
    ASSERT_EQ(serials, (std::set<std::uint64_t> { 3, 9 }));

    loaded = open();
    // Now the attached serial 5 is below the index's 9, so the index wins: 9 + 1 = 10.
    attached.serial = 5;
    result = saveRecordingProject(
        planFor(songWithTrack("track-y"), attached, testing::targetAfterLoad(project, loaded, 102)), {});
    ASSERT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(result.main.state->serial, 10u);

    // Saving without a state keeps the destination's takes as a new generation for the new base.
    loaded = open();
    // A plan with no session still gets serial 11 and carries the destination's takes over to the
    // new musical document.
    RecordingSavePlan plain;
    plain.song = songWithTrack("track-z");
    plain.main = testing::targetAfterLoad(project, loaded, 103);
    result = saveRecordingProject(plain, {});
    ASSERT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(result.main.state->serial, 11u);
    EXPECT_EQ(result.main.state->takes, parts.state.takes);
    EXPECT_EQ(open().recordingStatus, 1);
}

TEST_F(RecordingProjectSaveTest, TheSerialStopsAtTheLargestExactDouble)
{
    // 9,007,199,254,740,991 is 2^53 − 1. A save starting at …990 may reach it; a save starting at
    // it would need …992 and is refused.
    const struct
    {
        std::uint64_t start;
        std::string outcome;
    } cases[] = {
        { 9'007'199'254'740'990, "serial 9007199254740991" },
        { 9'007'199'254'740'991, "Recording generation serial limit reached." },
    };
    for (const auto& example : cases)
    {
        // Each case saves to a new package, so the index holds no higher serial.
        fs::remove_all(project);
        const RecordingSaveResult result = saveNew(example.start);
        const std::string outcome =
            result.status == 0 ? "serial " + std::to_string(result.main.state->serial) : result.message;
        EXPECT_EQ(outcome, example.outcome) << example.start;
        // A refused save leaves nothing at the destination.
        EXPECT_EQ(fs::exists(project), result.status == 0) << example.start;
    }
}

TEST_F(RecordingProjectSaveTest, WithoutAGenerationTheTargetMayNotExpectOne)
{
    ASSERT_EQ(saveNew().status, 0);
    const auto loaded = open();
    // A target that still expects takes, or pins old generations, cannot be saved without them.
    RecordingSavePlan plan;
    plan.song = song;
    plan.main = testing::targetAfterLoad(project, loaded, 101);
    // The target still carries the digest of an index that is now gone, so the save sees the take
    // state as changed.
    fs::remove_all(project / "RecordingState");
    EXPECT_EQ(saveRecordingProject(plan, {}).message,
              "The saved take state changed. Reload or choose a new destination.");
    // With no index expected, pinning a generation still demands a state that this plan does not
    // have.
    plan.main.indexSha256.reset();
    plan.main.pinnedGenerationIds = { uuid(100) };
    EXPECT_EQ(saveRecordingProject(plan, {}).message, "Take state cannot be omitted from this save.");
}

class RecordingArchiveSaveTest : public RecordingProjectSaveTest
{
protected:
    // A session with no attached state and two detached take groups.
    RecordingSavePlan twoGroups()
    {
        // Both groups copy the same parts state; their group numbers are 0 and 1, by order.
        auto session = std::make_shared<RecordingSessionState>();
        for (int n = 0; n < 2; ++n)
            session->detached.push_back({ parts.state, song, parts.resources, "Cut loose by an edit." });
        RecordingSavePlan plan;
        plan.song = song;
        plan.session = session;
        plan.main = testing::newTarget(project, 100);
        return plan;
    }

    DetachedArchiveTarget archive(std::uint64_t group, const std::string& name)
    {
        // Seeds from 200 upwards give each archive its own generation id, separate from the main
        // target's 100.
        return { group, testing::newTarget(root / name, 200 + group) };
    }
};

TEST_F(RecordingArchiveSaveTest, EveryDetachedGroupNeedsExactlyOnePortableArchive)
{
    // The cases cover a duplicate group, a group number past the last one, a missing group, a
    // single-file archive, an archive at the main destination, and a traversing path. The last
    // case is accepted, showing that an upper-case extension and any order of groups are fine.
    const struct
    {
        std::vector<std::pair<std::uint64_t, std::string>> archives;
        std::string outcome;
    } cases[] = {
        { { { 0, "A.plvp" }, { 0, "B.plvp" } }, "Detached archive coverage is invalid or duplicated." },
        { { { 0, "A.plvp" }, { 2, "B.plvp" } }, "Detached archive coverage is invalid or duplicated." },
        { { { 0, "A.plvp" } }, "Every detached take group needs an explicit complete recovery archive." },
        { { { 0, "A.plvp" }, { 1, "B.plv" } },
          "Detached takes must be archived in a portable .plvp project." },
        { { { 0, "A.plvp" }, { 1, "Song.plvp" } }, "Recording save destinations must be distinct." },
        { { { 0, "A.plvp" }, { 1, "work/../A.plvp" } },
          "Recording project paths cannot traverse parent folders." },
        { { { 1, "A.PLVP" }, { 0, "B.plvp" } }, "saved" },
    };
    for (const auto& example : cases)
    {
        RecordingSavePlan plan = twoGroups();
        for (const auto& [group, name] : example.archives)
            plan.archives.push_back(archive(group, name));
        const RecordingSaveResult result = saveRecordingProject(plan, {});
        // A success reads as "saved", so one column holds both kinds of outcome.
        EXPECT_EQ(result.status == 0 ? "saved" : result.message, example.outcome);
        if (result.status != 0)
        {
            // Any refusal publishes no archive and no main package.
            EXPECT_TRUE(result.archives.empty());
            EXPECT_FALSE(fs::exists(project));
            continue;
        }
        ASSERT_EQ(result.archives.size(), 2u);
        for (const auto& entry : result.archives)
        {
            EXPECT_TRUE(entry.publication.confirmed);
            const auto archived = loadRecordingProject(entry.publication.path, workspace, {});
            EXPECT_EQ(archived.recordingStatus, 1) << archived.message;
            // Archives are saved without folders, so they load with no folder companion.
            EXPECT_EQ(archived.folders.status, WorkspaceFoldersLoad::noCompanion);
        }
        EXPECT_TRUE(fs::exists(root / "A.PLVP" / "RecordingState" / "manifest.json"));
        // The main package has no attached state, so it opens with status 0 rather than the 1 of a
        // package with takes.
        EXPECT_EQ(open().recordingStatus, 0);
    }
}

TEST_F(RecordingArchiveSaveTest, CancellingBeforeTheSecondArchiveKeepsTheFirst)
{
    RecordingSavePlan plan = twoGroups();
    plan.archives = { archive(0, "A.plvp"), archive(1, "B.plvp") };
    // The cancel query is asked before the observer hears a step, so once the first archive is
    // done the next question comes from the second "before-detached-archive".
    int archivesDone = 0;
    RecordingStorageOptions options;
    // Turns true only once the first archive has reported that it is done.
    options.cancelQuery = [&] { return archivesDone == 1; };
    options.checkpointObserver = [&](std::string_view step)
    { archivesDone += step == "after-detached-archive"; };
    const RecordingSaveResult result = saveRecordingProject(plan, options);
    // A cancel reports status 1, whereas a thrown failure reports 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "Recording State operation cancelled.");
    ASSERT_EQ(result.archives.size(), 2u);
    EXPECT_TRUE(result.archives[0].publication.confirmed);
    const RecordingProjectPublication& second = result.archives[1].publication;
    // The second entry is present in the result but empty: no path and no flag set.
    EXPECT_TRUE(second.path.empty());
    EXPECT_FALSE(second.recordingPublished || second.projectPublished || second.confirmed ||
                 second.foldersPublished);
    EXPECT_FALSE(fs::exists(root / "B.plvp"));
    EXPECT_FALSE(fs::exists(project));
    EXPECT_EQ(loadRecordingProject(root / "A.plvp", workspace, {}).recordingStatus, 1);
}

TEST_F(RecordingProjectSaveTest, AWriterFailureAfterTheIndexRenameKeepsTheOldPairOpening)
{
    ASSERT_EQ(saveNew().status, 0);
    const auto before = open();
    const std::string oldMusic = musicalBytes();
    RecordingStorageOptions options;
    // Throwing from the observer stands in for a failure of the writer at that step.
    options.checkpointObserver = [](std::string_view step)
    {
        if (step == "before-base-commit")
            throw std::runtime_error("interrupted before the base commit");
    };
    RecordingState attached = parts.state;
    attached.lanes[0].name = "Renamed lane";
    const RecordingSaveResult result = saveRecordingProject(
        planFor(songWithTrack("track-x"), attached, testing::targetAfterLoad(project, before, 101)), options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.message, "interrupted before the base commit");
    // The new index is on disk, but the new musical document is not.
    EXPECT_TRUE(result.main.recordingPublished);
    EXPECT_FALSE(result.main.projectPublished);
    EXPECT_FALSE(result.main.confirmed);
    EXPECT_EQ(musicalBytes(), oldMusic);

    const auto after = open();
    EXPECT_EQ(after.recordingStatus, 1) << after.message;
    ASSERT_NE(after.session, nullptr);
    // The loader still pairs the old generation with the old musical document, even though the
    // index on disk is the new one.
    EXPECT_EQ(after.session->state, before.session->state);
    EXPECT_EQ(after.indexSha256, result.main.indexSha256);
}

// An interruption at each moment of the publication window of an existing package: the flags
// tell the caller which pair is there, and that pair opens.
TEST_F(RecordingProjectSaveTest, InterruptionsReportWhatReachedTheDestination)
{
    const struct
    {
        const char* step;
        bool cancel;
        std::int32_t status;
        bool recordingPublished;
        bool projectPublished;
        bool foldersPublished; // this save's folders, or still those last seen
    } cases[] = {
        { "before-windows-publication", true, 1, false, false, false },
        { "before-index-rename", true, 1, false, false, false },
        { "after-index-rename", false, 2, true, false, false },
        { "before-folder-publication", false, 2, true, false, true },
        { "before-base-commit", true, 1, true, false, true },
        { "after-base-commit", false, 2, true, true, true },
        { "before-folder-load", true, 1, true, true, true },
    };
    ASSERT_EQ(saveNew().status, 0);
    // Bumped for each save so every generation gets its own id.
    std::uint64_t generation = 400;
    for (const auto& example : cases)
    {
        const auto before = open();
        ASSERT_EQ(before.recordingStatus, 1) << example.step << ": " << before.message;
        // Latches, so the named step is acted on only the first time it is heard.
        bool interrupt = false;
        RecordingStorageOptions options;
        // The query comes before the observer at each step, so a cancel case takes effect at the
        // query that follows its named step.
        options.cancelQuery = [&] { return example.cancel && interrupt; };
        options.checkpointObserver = [&](std::string_view step)
        {
            if (step != example.step || interrupt)
                return;
            interrupt = true;
            if (!example.cancel)
                throw std::runtime_error("interrupted");
        };
        // Picks whichever song is not on disk now, so every case really changes the musical
        // document, and groups the folders to match.
        const bool toggled = before.song->tracks.size() == song->tracks.size();
        RecordingState attached = parts.state;
        attached.lanes[0].name = "Lane " + std::to_string(generation);
        auto plan = planFor(toggled ? songWithTrack("track-x") : song, attached,
                            testing::targetAfterLoad(project, before, ++generation));
        plan.folders = std::make_shared<const TrackFolderState>(testing::groupedFolders(*plan.song, toggled));
        const RecordingSaveResult result = saveRecordingProject(plan, options);
        EXPECT_EQ(result.status, example.status) << example.step << ": " << result.message;
        EXPECT_EQ(result.message, example.cancel ? "Recording State operation cancelled." : "interrupted");
        EXPECT_EQ(result.main.recordingPublished, example.recordingPublished) << example.step;
        EXPECT_EQ(result.main.projectPublished, example.projectPublished) << example.step;
        EXPECT_EQ(result.main.foldersPublished, example.foldersPublished) << example.step;
        EXPECT_FALSE(result.main.confirmed) << example.step;

        const auto after = open();
        ASSERT_EQ(after.recordingStatus, 1) << example.step << ": " << after.message;
        // The new state opens only if the musical document was published; otherwise the old pair
        // does.
        EXPECT_EQ(after.session->state, example.projectPublished ? result.main.state : before.session->state)
            << example.step;
        EXPECT_EQ(after.folders.status, WorkspaceFoldersLoad::applied)
            << example.step << after.folders.message;
    }
}

TEST_F(RecordingProjectSaveTest, TakesOfAnotherVersionOfTheMusicAreNeverSavedOver)
{
    ASSERT_EQ(saveNew().status, 0);
    const fs::path scratch = root / "Scratch.plvp";
    // Writes a package for another song and copies its musical document over the project's. The
    // stored takes then belong to another version of the music.
    saveProjectPackage(*songWithTrack("track-x"), scratch);
    fs::copy_file(scratch / "Project.plv", project / "Project.plv", fs::copy_options::overwrite_existing);

    const auto loaded = open();
    // Status 2 with no session: the takes are kept aside rather than attached.
    EXPECT_EQ(loaded.recordingStatus, 2);
    EXPECT_EQ(loaded.session, nullptr);
    EXPECT_TRUE(loaded.message.starts_with(recordingBaseChangedMessage)) << loaded.message;
    const RecordingSaveResult result =
        saveRecordingProject(planFor(song, parts.state, testing::targetAfterLoad(project, loaded, 101)), {});
    EXPECT_EQ(result.message,
              "Preserve incomplete, unsupported or stale recording state. Save to a new project instead.");
    // The refused save leaves the swapped-in musical document as it was.
    EXPECT_EQ(testing::fileSha256(project / "Project.plv"), loaded.projectSha256);
}

TEST_F(RecordingProjectSaveTest, OutsideChangesStopTheSaveBeforeAnythingIsPublished)
{
    ASSERT_EQ(saveNew().status, 0);
    const auto loaded = open();
    const struct
    {
        // Each case changes one expectation of a target that would otherwise be valid, and none of
        // the saves may publish anything.
        const char* name;
        std::function<void(RecordingProjectTarget&)> change;
        std::string outcome;
    } cases[] = {
        { "other musical digest", [](auto& t) { t.projectSha256 = testing::digest('a'); },
          "The saved musical document changed. Reload or choose a new destination." },
        { "no index expected", [](auto& t) { t.indexSha256.reset(); },
          "The saved take state changed. Reload or choose a new destination." },
        { "no folders expected", [](auto& t) { t.foldersSha256.reset(); },
          "The saved track folders changed. Reload or choose a new destination." },
        { "other Windows state", [](auto& t) { t.windowsStateSha256 = testing::digest('a'); },
          "The saved Windows row controls changed. Reload or choose a new destination." },
        { "expected new", [](auto& t) { t = testing::newTarget(t.path, 101); },
          "The saved musical document changed. Reload or choose a new destination." },
        { "new beside orphan state",
          [this](auto& t)
          {
              // A companion folder beside a .plv that does not exist yet.
              t = testing::newTarget(root / "Other.plv", 101);
              fs::create_directory(root / ".Other.plv.recording-state");
          },
          "A new project has orphan companion data. Choose a new destination." },
        { "not a project", [this](auto& t) { t.path = root / "Song.wav"; },
          "Choose a .plvp or .plv recording project." },
    };
    const std::string oldMusic = musicalBytes();
    for (const auto& example : cases)
    {
        RecordingProjectTarget target = testing::targetAfterLoad(project, loaded, 101);
        example.change(target);
        const RecordingSaveResult result =
            saveRecordingProject(planFor(songWithTrack("track-x"), parts.state, target), {});
        EXPECT_EQ(result.message, example.outcome) << example.name;
        EXPECT_FALSE(result.main.projectPublished || result.main.recordingPublished) << example.name;
    }
    EXPECT_EQ(musicalBytes(), oldMusic);
    EXPECT_EQ(open().session->state, loaded.session->state);
}

// Faults of the file layer at the worst moments of a save to an existing package: the flags
// must say exactly which pair is on disk, and whichever it is must open whole.
TEST_F(RecordingProjectSaveTest, FileFaultsLeaveEitherPairAndFlagsThatSayWhich)
{
    const struct
    {
        // The fault is armed when the named step is heard and fires on the nth matching operation.
        // step is a text the message must contain, and "" matches any message.
        const char* armAt;
        platform::FileFault fault;
        unsigned nth;
        int error;
        const char* step;
    } cases[] = {
        { "after-base-serialization", platform::FileFault::write, 1, ENOSPC, "Write recording project" },
        { "after-base-serialization", platform::FileFault::fileFlush, 1, EIO, "Flush retained audio source" },
        { "after-base-serialization", platform::FileFault::fileFlush, 3, EIO, "" },
        { "before-project-publication", platform::FileFault::directoryFlush, 1, EIO, "" },
        { "before-windows-publication", platform::FileFault::directoryFlush, 1, EIO, "" },
        { "before-windows-publication", platform::FileFault::rename, 1, EIO, "" },
        { "before-index-rename", platform::FileFault::rename, 1, EIO, "" },
        { "after-index-rename", platform::FileFault::directoryFlush, 1, EIO, "" },
        { "before-base-commit", platform::FileFault::rename, 1, EIO, "" },
    };
    ASSERT_EQ(saveNew().status, 0);
    std::uint64_t generation = 300;
    for (const auto& example : cases)
    {
        const auto before = open();
        ASSERT_EQ(before.recordingStatus, 1) << example.armAt << ": " << before.message;
        RecordingStorageOptions options;
        options.checkpointObserver = [&](std::string_view step)
        {
            if (step == example.armAt)
                platform::detail::armFileFault(example.fault, example.nth, example.error);
        };
        const bool toggled = before.song->tracks.size() == song->tracks.size();
        RecordingState attached = parts.state;
        attached.lanes[0].name = "Lane " + std::to_string(generation);
        const RecordingSaveResult result =
            saveRecordingProject(planFor(toggled ? songWithTrack("track-x") : song, attached,
                                         testing::targetAfterLoad(project, before, ++generation)),
                                 options);
        // Cleared right away so that an armed fault which never fired cannot reach the reopen or
        // the next case.
        platform::detail::clearFileFaults();
        const std::string context = std::string(example.armAt) + " " + std::to_string(example.nth);
        ASSERT_EQ(result.status, 2) << context;
        EXPECT_NE(result.message.find(std::strerror(example.error)), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(example.step), std::string::npos) << result.message;

        // The flags are checked against digests read back from disk, not against the save's own
        // view.
        const std::string indexOnDisk = testing::fileSha256(project / "RecordingState" / "manifest.json");
        EXPECT_EQ(result.main.recordingPublished, indexOnDisk == result.main.indexSha256) << context;
        EXPECT_EQ(result.main.projectPublished,
                  testing::fileSha256(project / "Project.plv") == result.main.projectSha256)
            << context;
        const auto after = open();
        ASSERT_EQ(after.recordingStatus, 1) << context << ": " << after.message;
        const RecordingState& expected =
            result.main.projectPublished ? *result.main.state : *before.session->state;
        EXPECT_EQ(after.session->state, expected) << context;
    }
}

// An original is proved once, as the save writes it; a file put in its place afterwards is a
// new version that the save reads again and refuses before anything is published.
TEST_F(RecordingProjectSaveTest, AnOriginalReplacedAfterItWasWrittenIsRefused)
{
    // A first save that succeeds shows the plan itself is sound. Its package is then removed so
    // the second save also goes to a new destination.
    const RecordingSaveResult clean =
        saveRecordingProject(planFor(song, parts.state, testing::newTarget(project, 100)), {});
    ASSERT_EQ(clean.status, 0) << clean.message;
    fs::remove_all(project);

    RecordingStorageOptions options;
    int replaced = 0;
    options.checkpointObserver = [&](std::string_view step)
    {
        if (step != "before-project-validation" || replaced != 0)
            return;
        for (const auto& entry : fs::recursive_directory_iterator(root))
        {
            // Only .pcm files inside a folder named Audio are touched, anywhere under root.
            if (entry.path().extension() != ".pcm" || entry.path().parent_path().filename() != "Audio")
                continue;
            std::string bytes = tests::readTestFile(entry.path());
            // Flips the low bit of the middle byte, so the file keeps its size but its checksum
            // changes.
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
            const fs::path swap = entry.path().parent_path() / "swap";
            tests::writeTestFile(swap, bytes);
            // The rename puts a new file in place instead of rewriting the old one.
            fs::rename(swap, entry.path());
            ++replaced;
        }
    };
    const RecordingSaveResult result =
        saveRecordingProject(planFor(song, parts.state, testing::newTarget(project, 101)), options);
    EXPECT_GT(replaced, 0);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.message, "Retained audio checksum mismatch.");
    EXPECT_FALSE(result.main.projectPublished || result.main.recordingPublished);
    // Nothing, not even a link, is left at the destination.
    EXPECT_FALSE(fs::exists(fs::symlink_status(project)));
}

TEST_F(RecordingProjectSaveTest, RetainedOriginalsMustMatchTheirDescriptors)
{
    using Change = std::function<void(RecordingSessionResources&, RecordingState&)>;
    const auto floatId = parts.state.audioSources[0].id;
    // Edits a copy of the asset. The copied resources share their asset objects with
    // parts.resources, so editing in place would leak into later cases.
    const auto changeAsset = [floatId](std::function<void(AudioAsset&)> edit)
    {
        return Change(
            [floatId, edit](RecordingSessionResources& r, RecordingState&)
            {
                auto copy = std::make_shared<AudioAsset>(*r.audioOriginals.at(floatId));
                edit(*copy);
                r.audioOriginals[floatId] = copy;
            });
    };
    const struct
    {
        const char* name;
        Change change;
        std::string outcome;
    } cases[] = {
        { "as made", [](auto&, auto&) {}, "accepted" },
        { "orphan original", [](auto& r, auto&) { r.audioOriginals["spare"] = nullptr; },
          "Recording source/provenance maps are incomplete or contain orphan entries." },
        { "original missing",
          [floatId](auto& r, auto&)
          {
              // Adding a spare entry keeps the map's size, and the outcome is then the missing
              // original rather than the orphan message.
              r.audioOriginals.erase(floatId);
              r.audioOriginals["spare"] = nullptr;
          },
          "Retained original audio is missing." },
        { "null original", [floatId](auto& r, auto&) { r.audioOriginals[floatId] = nullptr; },
          "Retained original audio is missing." },
        { "other asset id", changeAsset([](AudioAsset& a) { a.id = "asset-9"; }),
          "Retained original audio metadata differs." },
        { "other rate", changeAsset([](AudioAsset& a) { a.sampleRate = 44100; }),
          "Retained original audio metadata differs." },
        { "16-bit for f32le",
          changeAsset(
              [](AudioAsset& a)
              {
                  // Integer samples replace float ones for a source that is described as f32le.
                  a.samples.assign(2000, 0);
                  a.floatSamples.clear();
              }),
          "Retained original audio metadata differs." },
        { "one frame short", changeAsset([](AudioAsset& a) { a.floatSamples.pop_back(); }),
          "Retained original audio metadata differs." },
        { "no channels", changeAsset([](AudioAsset& a) { a.channels = 0; }),
          "Retained original audio metadata differs." },
        { "capsule missing", [](auto& r, auto&) { r.midiCapsuleOwners[testing::ids::midiSource] = nullptr; },
          "MIDI original lacks immutable capsule provenance. Prepare it before attaching takes." },
        { "other capsule song",
          [](auto& r, auto&)
          { r.midiCapsuleSongs[testing::ids::midiSource] = std::make_shared<const Song>(); },
          "MIDI capsule provenance differs from its captured source." },
        { "other capsule digest",
          [](auto&, auto& s) { s.midiSources[0].projectSha256 = testing::digest('e'); },
          "MIDI capsule provenance differs from its captured source." },
    };
    for (const auto& example : cases)
    {
        // Each case starts from a fresh copy of the resources and the state.
        auto resources = std::make_shared<RecordingSessionResources>(*parts.resources);
        RecordingState state = parts.state;
        example.change(*resources, state);
        EXPECT_EQ(outcome([&] { validateRetainedSources(state, *song, resources); }), example.outcome)
            << example.name;
    }
    // A null resources pointer is refused outright.
    EXPECT_EQ(outcome([&] { validateRetainedSources(parts.state, *song, nullptr); }),
              "Retained recording sources are missing.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
