/*
 * Tests DocumentSession, which holds the current song with its recording and folder states, an
 * undo/redo history, a revision counter and an identity. Each edit captures an edit context and
 * then commits through commitEdit, commitFolderEdit or commitReconcilingFolders. Every accepted
 * change raises the revision and makes older contexts stale, and a stale commit throws StaleEdit.
 * The tests cover labels derived from the kind of change, the project check run through the
 * serialization double, folder validation, the step and memory limits on history, recording groups
 * detached when their track is deleted, and the effects of open and renewIdentity on identity,
 * location and saved state.
 */
#include "document/session/DocumentSession.h"

#include "document/folders/TrackFolderEdits.h"
#include "document/session/DocumentHistory.h"
#include "document/support/DocumentSessionServicesDouble.h"
#include "document/support/ProjectSerializationDouble.h"
#include "document/support/RecordingFixtures.h"
#include "document/support/SessionTestSongs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::songWithTracks;

// The exact message carried by every StaleEdit these tests expect.
const char* const staleText = "The document changed while this edit was being prepared. Try again.";
const std::string folderId = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

class DocumentSessionTest : public ::testing::Test
{
protected:
    // One services double is shared by every session a test makes.
    std::shared_ptr<test::DocumentSessionServicesDouble> services =
        std::make_shared<test::DocumentSessionServicesDouble>();

    DocumentSession makeSession(Song song = songWithTracks(2),
                                std::shared_ptr<const RecordingSessionState> recordings = nullptr,
                                std::shared_ptr<const TrackFolderState> folders = nullptr)
    {
        // No path and saved false describe a new document that has never been saved.
        return DocumentSession(services, std::move(song), std::nullopt, false, std::move(recordings),
                               std::move(folders));
    }

    // Commits `change` applied to a copy of the current song with a fresh context.
    template <typename Change>
    static bool edit(DocumentSession& session, Change change, std::string label = {})
    {
        // The change works on a copy, and the context is captured fresh with a snapshot. The
        // result is commitEdit's own: false when nothing changed, while exceptions pass through to
        // the test.
        Song copy = session.song();
        change(copy);
        return session.commitEdit(std::move(copy), session.captureEditContext({}, true), std::move(label));
    }

    static void addTrack(Song& song)
    {
        Track track;
        // Ids follow the track count, so on a two-track song the new track gets "t3".
        track.id = "t" + std::to_string(song.tracks.size() + 1);
        song.tracks.push_back(track);
    }
};

TEST_F(DocumentSessionTest, UndoThenRedoRestoresTheSameObjects)
{
    const Song original = songWithTracks(2);
    auto session = makeSession(original, nullptr,
                               std::make_shared<const TrackFolderState>(flatTrackFolderState(original)));
    const auto start = session.revision();

    ASSERT_TRUE(edit(session, addTrack));
    // An edit raises the revision by one, and the label "Add track" is derived from the change
    // because the caller gave none.
    EXPECT_EQ(session.revision(), start + 1);
    EXPECT_EQ(session.undoLabel(), "Add track");
    const Song* edited = &session.song();
    const auto editedFolders = session.captureEditContext({}, false).folders;
    ASSERT_NE(editedFolders, nullptr);
    // A flat tree of two roots grows to three because the session places the new track in the
    // folder tree.
    EXPECT_EQ(editedFolders->roots.size(), 3u) << "the new track joins the folder tree";

    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.song(), original);
    EXPECT_EQ(session.redoLabel(), "Add track") << "the label travels with its step";
    EXPECT_EQ(session.undoLabel(), "");
    ASSERT_TRUE(session.redo());
    // Redo brings back the very object that the edit committed, not an equal copy. The folder
    // state at the next line is checked the same way.
    EXPECT_EQ(&session.song(), edited);
    EXPECT_EQ(session.captureEditContext({}, false).folders, editedFolders);
    // The edit, the undo and the redo each add one, so the revision ends at start + 3.
    EXPECT_EQ(session.revision(), start + 3);
    EXPECT_EQ(session.undoLabel(), "Add track");
    EXPECT_EQ(session.redoStepCount(), 0u);
}

TEST_F(DocumentSessionTest, UnchangedCommitChangesNothingAndKeepsRedo)
{
    auto session = makeSession();
    ASSERT_TRUE(edit(session, addTrack));
    ASSERT_TRUE(session.undo());
    const auto revision = session.revision();
    const auto context = session.captureEditContext({ "t1" }, true);

    // The current song committed again is no change. The call returns false, the revision stays
    // the same and the redo step survives.
    EXPECT_FALSE(session.commitEdit(session.song(), context, "Ignored"));
    EXPECT_EQ(session.revision(), revision);
    EXPECT_EQ(session.redoStepCount(), 1u);
    EXPECT_EQ(session.undoStepCount(), 0u);
    // Because nothing was accepted, the context captured before the call is still current.
    EXPECT_TRUE(session.isCurrent(context)) << "a commit that changed nothing leaves contexts current";

    ASSERT_TRUE(edit(session, [](Song& s) { s.masterGain = 0.5f; }));
    EXPECT_EQ(session.redoStepCount(), 0u) << "a commit after undo clears redo";
    // A change to masterGain is labelled "Change volume".
    EXPECT_EQ(session.undoLabel(), "Change volume");
}

TEST_F(DocumentSessionTest, EveryAcceptedChangeMakesOlderContextsStale)
{
    auto session = makeSession();
    const std::function<void(DocumentSession&)> changes[] = {
        [](DocumentSession& s) { ASSERT_TRUE(edit(s, addTrack)); },
        [](DocumentSession& s) { ASSERT_TRUE(s.undo()); },
        [](DocumentSession& s) { ASSERT_TRUE(s.redo()); },
        [](DocumentSession& s) { s.renewIdentity(s.captureEditContext({}, false)); },
        [](DocumentSession& s) { s.open(songWithTracks(1), std::nullopt, false, nullptr, nullptr); },
    };
    for (const auto& change : changes)
    {
        const auto context = session.captureEditContext({}, false);
        ASSERT_TRUE(session.isCurrent(context));
        change(session);
        // Each of the five accepted changes (edit, undo, redo, renewIdentity and open) must make
        // the earlier context stale.
        EXPECT_FALSE(session.isCurrent(context));
        try
        {
            (void)session.commitEdit(session.song(), context, {});
            ADD_FAILURE() << "stale commit accepted";
        }
        catch (const StaleEdit& error)
        {
            EXPECT_STREQ(error.what(), staleText);
        }
    }
}

TEST_F(DocumentSessionTest, ContextSnapshotIsComparedByValue)
{
    auto session = makeSession();
    auto context = session.captureEditContext({}, true);
    ASSERT_NE(context.snapshot, nullptr);
    // A snapshot is taken only when the second argument is true.
    EXPECT_EQ(session.captureEditContext({}, false).snapshot, nullptr);

    auto equalCopy = std::make_shared<const Song>(session.song());
    context.snapshot = equalCopy;
    // isCurrent compares the snapshot's content, so an equal song held in another object still
    // counts as current.
    EXPECT_TRUE(session.isCurrent(context));
    Song different = session.song();
    different.title = "Other";
    context.snapshot = std::make_shared<const Song>(different);
    EXPECT_FALSE(session.isCurrent(context));
    // requireCurrent throws StaleEdit in the cases where isCurrent returns false.
    EXPECT_THROW(session.requireCurrent(context), StaleEdit);
}

TEST_F(DocumentSessionTest, LabelsComeFromTheCallerOrTheChange)
{
    const Song song = songWithTracks(2);
    auto session =
        makeSession(song, nullptr, std::make_shared<const TrackFolderState>(flatTrackFolderState(song)));
    ASSERT_TRUE(edit(
        session, [](Song& s) { s.tracks[0].name = "Bass"; }, "Rename Bass"));
    EXPECT_EQ(session.undoLabel(), "Rename Bass");
    ASSERT_TRUE(edit(session, [](Song& s) { std::swap(s.tracks[0], s.tracks[1]); }));
    // Swapping two tracks with no label given is labelled "Reorder tracks".
    EXPECT_EQ(session.undoLabel(), "Reorder tracks");

    TrackFolderState folders = flatTrackFolderState(session.song());
    groupTrackFolderItems(folders, session.song(), folderId, "Group",
                          { { TrackFolderChildKind::track, "t1" } });
    // This moves t1 into a new folder. The commit changes only folders and passes no label, and
    // its step is labelled "Edit recording takes".
    ASSERT_TRUE(session.commitFolderEdit(folders, session.captureEditContext({}, false), {}));
    EXPECT_EQ(session.undoLabel(), "Edit recording takes") << "a folder-only commit with no label";
    // The same folder state committed again is no change, so the call returns false even though it
    // has a label.
    EXPECT_FALSE(session.commitFolderEdit(folders, session.captureEditContext({}, false), "Create folder"));

    // Undo labels are listed newest first.
    EXPECT_EQ(session.undoStepLabels(),
              (std::vector<std::string> { "Edit recording takes", "Reorder tracks", "Rename Bass" }));
    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.undo());
    // After two undos, redo labels start with the step that redo would apply next.
    EXPECT_EQ(session.redoStepLabels(),
              (std::vector<std::string> { "Reorder tracks", "Edit recording takes" }));
}

TEST_F(DocumentSessionTest, RecordingOnlyChangeIsLabelledEditRecordingTakes)
{
    const Song song = test::songWithAudioTracks(1);
    auto session = makeSession(song);
    auto recordings = test::recordingsForTracks(1);
    // The song stays the same and only the recording state changes.
    ASSERT_TRUE(session.commitReconcilingFolders(session.song(), recordings,
                                                 session.captureEditContext({}, false), {}));
    EXPECT_EQ(session.undoLabel(), "Edit recording takes");
    EXPECT_TRUE(equalRecordingSessionStates(session.recordingResources(), recordings));
    // The session stores an equal but separate recording state, not the caller's object.
    EXPECT_NE(session.recordingResources(), recordings) << "the session keeps its own checked copy";
    EXPECT_FALSE(session.commitReconcilingFolders(session.song(), recordings,
                                                  session.captureEditContext({}, false), {}))
        << "an equal recording state is no change";
}

TEST_F(DocumentSessionTest, ProjectCheckRunsOnceAndItsRefusalChangesNothing)
{
    auto session = makeSession();
    const auto revision = session.revision();
    {
        tests::ProjectSerializationDouble accepting;
        ASSERT_TRUE(edit(session, addTrack));
        // Constructing a double in a scope makes it govern the project check in that scope. This
        // one accepted the single edit and was called once.
        EXPECT_EQ(accepting.calls(), 1u);
    }
    tests::ProjectSerializationDouble refusing("Project must contain 1–64 tracks.");
    const Song before = session.song();
    try
    {
        (void)edit(session, addTrack);
        ADD_FAILURE() << "refused song accepted";
    }
    catch (const std::invalid_argument& error)
    {
        // The refusal reaches the caller as invalid_argument with the double's message unchanged.
        EXPECT_STREQ(error.what(), "Project must contain 1–64 tracks.");
    }
    EXPECT_EQ(session.song(), before);
    // Only the accepted first edit counts: the revision moved by one, and one undo step exists.
    EXPECT_EQ(session.revision(), revision + 1);
    EXPECT_EQ(session.undoStepCount(), 1u);
}

TEST_F(DocumentSessionTest, FolderEditsAreValidatedAgainstTheSong)
{
    auto session = makeSession();
    TrackFolderState incomplete; // names no track
    EXPECT_THROW((void)session.commitFolderEdit(incomplete, session.captureEditContext({}, false),
                                                "Edit track folders"),
                 TrackFolderError);
    // A refused folder state leaves no undo step behind.
    EXPECT_EQ(session.undoStepCount(), 0u);
}

TEST_F(DocumentSessionTest, EmptyHistoriesReturnFalseWithoutChanges)
{
    auto session = makeSession();
    const auto revision = session.revision();
    // With both histories empty, undo and redo return false and touch nothing, including the
    // revision.
    EXPECT_FALSE(session.undo());
    EXPECT_FALSE(session.redo());
    EXPECT_EQ(session.revision(), revision);
    EXPECT_EQ(session.undoLabel(), "");
    EXPECT_EQ(session.redoLabel(), "");
}

TEST_F(DocumentSessionTest, IdentitiesAreNeverSharedAndRevisionsKeepCountingAcrossOpen)
{
    auto first = makeSession();
    auto second = makeSession();
    EXPECT_NE(first.identity(), second.identity());
    // Identities start above zero.
    EXPECT_GT(first.identity(), 0u);

    const auto identity = first.identity();
    const auto revision = first.revision();
    ASSERT_TRUE(edit(first, addTrack));
    first.open(songWithTracks(3), std::filesystem::path("/music/Song.plv"), false, nullptr, nullptr);
    EXPECT_NE(first.identity(), identity);
    EXPECT_NE(first.identity(), second.identity());
    // The edit and the open add one each, and open clears the history.
    EXPECT_EQ(first.revision(), revision + 2);
    EXPECT_EQ(first.undoStepCount(), 0u);
    // The path is given but saved is false, so the session records no location.
    EXPECT_FALSE(first.projectPath().has_value()) << "an unsaved document has no location";
    EXPECT_TRUE(first.hasUnsavedChanges());
}

TEST_F(DocumentSessionTest, OpenRefusalsLeaveThePreviousDocumentOpen)
{
    auto session = makeSession();
    const Song before = session.song();
    const auto identity = session.identity();
    const auto revision = session.revision();

    try
    {
        // The length argument keeps the embedded NUL in the path, which the session refuses.
        session.open(songWithTracks(1), std::filesystem::path(std::string("/music/a\0b.plv", 15)), true,
                     nullptr, nullptr);
        ADD_FAILURE() << "path with NUL accepted";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "A saved project requires a valid destination path.");
    }
    // A folder state that names no track is refused with TrackFolderError.
    EXPECT_THROW(session.open(songWithTracks(1), std::nullopt, false, nullptr,
                              std::make_shared<const TrackFolderState>()),
                 TrackFolderError);
    {
        tests::ProjectSerializationDouble refusing("Tempo must be between 4 and 1000 BPM.");
        // A project check refusal during open is also refused, and the old document stays.
        EXPECT_THROW(session.open(songWithTracks(1), std::nullopt, false, nullptr, nullptr),
                     std::invalid_argument);
    }
    // None of the three refusals changed the song, the identity or the revision.
    EXPECT_EQ(session.song(), before);
    EXPECT_EQ(session.identity(), identity);
    EXPECT_EQ(session.revision(), revision);

    session.open(songWithTracks(1), std::filesystem::path("/music/Song.plv"), true, nullptr, nullptr);
    EXPECT_EQ(session.projectPath(), std::filesystem::path("/music/Song.plv"));
    // A saved open with a valid path records the location and starts with no unsaved changes.
    EXPECT_FALSE(session.hasUnsavedChanges());
}

TEST_F(DocumentSessionTest, RenewIdentityKeepsTheHistoryAndForgetsTheSave)
{
    auto session =
        DocumentSession(services, songWithTracks(2), std::filesystem::path("/music/Song.plv"), true);
    ASSERT_FALSE(session.hasUnsavedChanges());
    ASSERT_TRUE(edit(session, addTrack));
    ASSERT_TRUE(session.undo());
    // Saved state is judged by content: undoing back to the saved song counts as saved again.
    ASSERT_FALSE(session.hasUnsavedChanges()) << "undo back to the saved song";

    const auto identity = session.identity();
    // renewIdentity makes a new identity and drops the location and saved state, while both
    // histories remain.
    session.renewIdentity(session.captureEditContext({}, false));
    EXPECT_NE(session.identity(), identity);
    EXPECT_TRUE(session.hasUnsavedChanges());
    EXPECT_FALSE(session.projectPath().has_value());
    EXPECT_EQ(session.redoStepCount(), 1u);
    EXPECT_TRUE(session.redo());
}

TEST_F(DocumentSessionTest, HistoryKeeps256StepsPerDirection)
{
    auto session = makeSession();
    // Each step sets a distinct gain, so no commit is an unchanged one.
    for (int step = 1; step <= 257; ++step)
        ASSERT_TRUE(edit(
            session, [step](Song& s) { s.masterGain = static_cast<float>(step) / 1000.0f; },
            "Step " + std::to_string(step)));
    EXPECT_EQ(session.undoStepCount(), 256u);
    const auto labels = session.undoStepLabels();
    EXPECT_EQ(labels.front(), "Step 257");
    EXPECT_EQ(labels.back(), "Step 2") << "the 257th step pushed out the oldest";
    // droppedSteps counts only steps dropped by the memory budget, not by the step limit.
    EXPECT_EQ(session.droppedSteps(), 0u) << "the step limit is not the memory budget";
}

TEST_F(DocumentSessionTest, OneStepOverTheMemoryBudgetLeavesExactlyThatStep)
{
    auto session = makeSession();
    ASSERT_TRUE(edit(session, [](Song& s) { s.masterGain = 0.1f; }));
    // Capacity counts, so an unfilled reservation makes a large step without using the memory.
    Song large = session.song();
    large.title = "Large";
    // A title capacity one byte over the budget makes the current song, and any step that holds
    // it, exceed the budget on its own.
    large.title.reserve(DocumentHistory::memoryBudget + 1);
    ASSERT_TRUE(session.commitEdit(std::move(large), session.captureEditContext({}, false), "Large"));
    ASSERT_EQ(session.undoStepCount(), 2u);

    ASSERT_TRUE(edit(session,
                     [](Song& s)
                     {
                         s.title = "Small";
                         // This asks to release the reservation, so afterwards only the history
                         // step holds the large capacity.
                         s.title.shrink_to_fit();
                     }));
    EXPECT_EQ(session.undoStepCount(), 1u);
    // Each step keeps the song from before its edit, so "Rename project" holds the Large song. The
    // budget drops "Change volume" and "Large" to keep it.
    EXPECT_EQ(session.undoStepLabels(), (std::vector<std::string> { "Rename project" }));
    EXPECT_EQ(session.droppedSteps(), 2u) << "both older steps went before the large one";
    EXPECT_EQ(session.redoStepCount(), 0u);

    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.undoStepCount(), 0u);
    // Undo moves the large step into redo and leaves no undo step.
    EXPECT_EQ(session.redoStepCount(), 1u);
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.undoStepCount(), 1u) << "the large step stays though it alone exceeds the budget";
    EXPECT_EQ(session.song().title, "Small");

    session.open(songWithTracks(1), std::nullopt, false, nullptr, nullptr);
    // Opening another document resets the dropped-step count.
    EXPECT_EQ(session.droppedSteps(), 0u);
}

TEST_F(DocumentSessionTest, DeletingADestinationTrackDetachesItsGroupAndUndoRestoresIt)
{
    const Song song = test::songWithAudioTracks(2);
    const auto recordings = test::recordingsForTracks(2);
    auto session = makeSession(song, recordings);
    ASSERT_FALSE(session.hasDetachedRecordings());
    const auto attached = session.recordingResources();
    const auto before = session.captureEditContext({}, true).snapshot;

    // Deleting the first track removes the destination track of recording group a1.
    ASSERT_TRUE(edit(session, [](Song& s) { s.tracks.erase(s.tracks.begin()); }));
    EXPECT_EQ(session.undoLabel(), "Delete track");
    ASSERT_TRUE(session.hasDetachedRecordings());
    const auto& detached = session.recordingResources()->detached;
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0].explanation,
              "Restore the original recorded track before applying its retained takes.");
    // The detached group keeps the snapshot of the song as it was before the deletion.
    EXPECT_EQ(detached[0].capturedSong, before);
    EXPECT_EQ(detached[0].state.groups.at(0).id, "group-a1");
    ASSERT_TRUE(session.recordingResources()->state.has_value());
    // The other track's group stays attached.
    EXPECT_EQ(session.recordingResources()->state->groups.size(), 1u);

    ASSERT_TRUE(session.undo());
    // Undo restores the very recording-resources object that was attached before.
    EXPECT_EQ(session.recordingResources(), attached);
    EXPECT_FALSE(session.hasDetachedRecordings());
}

TEST_F(DocumentSessionTest, SixtyFourDetachedGroupsFitAndOneMoreIsRefused)
{
    // 65 one-track groups; deleting 64 of their tracks detaches 64 groups, the 65th would be
    // one too many.
    Song song = test::songWithAudioTracks(65);
    auto session = makeSession(song, test::recordingsForTracks(65));
    ASSERT_TRUE(edit(session, [](Song& s) { s.tracks.erase(s.tracks.begin(), s.tracks.begin() + 64); }));
    // Each deleted track detaches its own one-track group, which gives 64 groups in all.
    ASSERT_EQ(session.recordingResources()->detached.size(), 64u);

    const Song before = session.song();
    const auto revision = session.revision();
    try
    {
        (void)edit(session, [](Song& s) { s.tracks.clear(); });
        ADD_FAILURE() << "65th detached group accepted";
    }
    catch (const RecordingStateError& error)
    {
        // Deleting the last track would detach a 65th group. The edit is refused, and the song and
        // revision stay unchanged.
        EXPECT_NE(std::string(error.what()).find("limit of 64 retained recording groups"), std::string::npos);
    }
    EXPECT_EQ(session.song(), before);
    EXPECT_EQ(session.revision(), revision);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
