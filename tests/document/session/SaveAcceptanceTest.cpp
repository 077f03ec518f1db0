/*
 * Tests how DocumentSession accepts a finished save through markSaved, markPairedSaved and
 * checkSavedSnapshot, given the context captured when the save began. A save is refused with
 * StaleEdit in four cases: its context belongs to another identity, its revision is zero or ahead
 * of the session, the location moved elsewhere meanwhile, or the written song or recordings differ
 * from what was captured. An unusable destination or a refusal by the project check throws
 * invalid_argument instead. An accepted save records the location and saved state without changing
 * the revision. An edit made during the save leaves the document unsaved until undo returns to the
 * written song.
 */
#include "document/session/DocumentSession.h"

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

using std::filesystem::path;
using test::songWithTracks;

// The exact StaleEdit messages, one for each kind of refusal.
const char* const otherSession = "The saved snapshot belongs to a different document session.";
const char* const locationChanged =
    "The project's location changed while this save was finishing. Its current location was preserved.";
const char* const contentDiffers = "The saved snapshot does not match its captured document state.";
const char* const recordingsDiffer =
    "The saved recording state does not match its captured Song and companion.";

class SaveAcceptanceTest : public ::testing::Test
{
protected:
    std::shared_ptr<test::DocumentSessionServicesDouble> services =
        std::make_shared<test::DocumentSessionServicesDouble>();

    DocumentSession makeSession(std::optional<path> location = std::nullopt, bool saved = false)
    {
        return DocumentSession(services, songWithTracks(2), std::move(location), saved);
    }

    static void changeGain(DocumentSession& session, float gain)
    {
        Song copy = session.song();
        copy.masterGain = gain;
        // Failing this ASSERT returns only from this helper, not from the test that called it.
        ASSERT_TRUE(session.commitEdit(std::move(copy), session.captureEditContext({}, false), {}));
    }

    template <typename Action>
    static std::string staleTextOf(Action action)
    {
        try
        {
            action();
        }
        catch (const StaleEdit& error)
        {
            return error.what();
        }
        // Returns the StaleEdit message, or "accepted" when no exception is thrown. Exceptions of
        // other types propagate to the test.
        return "accepted";
    }
};

TEST_F(SaveAcceptanceTest, SaveAsOfAnUnlocatedDocumentRecordsItsLocation)
{
    auto session = makeSession();
    ASSERT_TRUE(session.hasUnsavedChanges());
    const auto context = session.captureEditContext({}, true);
    session.markSaved(*context.snapshot, context, "/music/New.plv");
    EXPECT_EQ(session.projectPath(), path("/music/New.plv"));
    EXPECT_FALSE(session.hasUnsavedChanges());
    // Saving is not an edit, so the revision stays the one the context saw.
    EXPECT_EQ(session.revision(), context.revision) << "saving is not an edit";
}

TEST_F(SaveAcceptanceTest, SavesOfAnotherDocumentOrRevisionAreRefused)
{
    auto session = makeSession();
    const auto beforeOpen = session.captureEditContext({}, true);
    session.open(songWithTracks(2), std::nullopt, false, nullptr, nullptr);
    // After open the identity is different, so a save captured earlier reads as coming from
    // another session.
    EXPECT_EQ(staleTextOf([&] { session.markSaved(*beforeOpen.snapshot, beforeOpen, "/music/A.plv"); }),
              otherSession);

    auto zero = session.captureEditContext({}, false);
    zero.revision = 0;
    EXPECT_EQ(staleTextOf([&] { session.checkSavedSnapshot(session.song(), zero, "/music/A.plv"); }),
              otherSession);
    auto future = session.captureEditContext({}, false);
    ++future.revision;
    // So is a revision one beyond the current one.
    EXPECT_EQ(staleTextOf([&] { session.checkSavedSnapshot(session.song(), future, "/music/A.plv"); }),
              otherSession);
    EXPECT_TRUE(session.hasUnsavedChanges());
    EXPECT_FALSE(session.projectPath().has_value());
}

TEST_F(SaveAcceptanceTest, DestinationMustBeAUsablePath)
{
    auto session = makeSession();
    const auto context = session.captureEditContext({}, true);
    // Both an empty path and a path with an embedded NUL are refused with invalid_argument.
    for (const auto& destination : { path(), path(std::string("/music/a\0b.plv", 15)) })
    {
        try
        {
            session.checkSavedSnapshot(session.song(), context, destination);
            ADD_FAILURE() << "invalid destination accepted";
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "A saved project requires a valid destination path.");
        }
    }
}

TEST_F(SaveAcceptanceTest, LocationMustStillBeTheOneTheSaveWasFor)
{
    auto session = makeSession();
    const auto first = session.captureEditContext({}, true);
    const auto second = session.captureEditContext({}, true);
    session.markSaved(*first.snapshot, first, "/music/P.plv");
    // Another save to the same place finishing later is fine, also spelled differently.
    EXPECT_NO_THROW(session.markSaved(*second.snapshot, second, "/music//P.plv"));

    const auto toP = session.captureEditContext({}, true);
    const auto toQ = session.captureEditContext({}, true);
    session.markSaved(*toQ.snapshot, toQ, "/music/Q.plv");
    // The context saw P, the session is now at Q, and the save wrote P.
    EXPECT_EQ(staleTextOf([&] { session.markSaved(*toP.snapshot, toP, "/music/P.plv"); }), locationChanged);
    // The refused save leaves the session's location at Q.
    EXPECT_EQ(session.projectPath(), path("/music/Q.plv"));
    // A save that went to where the session now is passes.
    EXPECT_NO_THROW(session.markSaved(*toP.snapshot, toP, "/music/Q.plv"));
}

TEST_F(SaveAcceptanceTest, AnEditWhileSavingKeepsTheDocumentUnsaved)
{
    auto session = makeSession();
    const auto context = session.captureEditContext({}, true);
    const Song written = *context.snapshot;
    changeGain(session, 0.5f);

    session.markSaved(written, context, "/music/Song.plv");
    // The save is recorded, but the current song now differs from the written one.
    EXPECT_TRUE(session.hasUnsavedChanges());
    ASSERT_TRUE(session.undo());
    // Undo returns to the written song, so the document counts as saved.
    EXPECT_FALSE(session.hasUnsavedChanges()) << "the saved song is what the save wrote";
}

TEST_F(SaveAcceptanceTest, WrittenContentMustBeWhatWasCaptured)
{
    auto session = makeSession();
    Song other = session.song();
    other.title = "Something else";

    const auto withSnapshot = session.captureEditContext({}, true);
    EXPECT_EQ(staleTextOf([&] { session.markSaved(other, withSnapshot, "/music/A.plv"); }), contentDiffers);
    const auto withoutSnapshot = session.captureEditContext({}, false);
    // A context without a snapshot is refused with the same message when the written song differs.
    EXPECT_EQ(staleTextOf([&] { session.markSaved(other, withoutSnapshot, "/music/A.plv"); }),
              contentDiffers);
    EXPECT_TRUE(session.hasUnsavedChanges());

    tests::ProjectSerializationDouble refusing("Track color must be a valid RGB color.");
    // A song that matches the capture is still refused if the project check refuses it, and no
    // location is recorded.
    EXPECT_THROW(session.markSaved(session.song(), withSnapshot, "/music/A.plv"), std::invalid_argument);
    EXPECT_FALSE(session.projectPath().has_value());
}

TEST_F(SaveAcceptanceTest, SongOnlySaveLeavesFoldersAndRecordingsUnsaved)
{
    const Song song = songWithTracks(2);
    DocumentSession session(services, song, std::nullopt, false, nullptr,
                            std::make_shared<const TrackFolderState>(flatTrackFolderState(song)));
    const auto context = session.captureEditContext({}, true);
    session.markSaved(*context.snapshot, context, "/music/Song.plv");
    // The session has a folder state, and a song-only save leaves it unsaved.
    EXPECT_TRUE(session.hasUnsavedChanges());

    const auto paired = session.captureEditContext({}, true);
    // A paired save with no recordings and false for the final argument covers both the song and
    // the folders.
    session.markPairedSaved(*paired.snapshot, nullptr, paired, "/music/Song.plv", false);
    EXPECT_FALSE(session.hasUnsavedChanges());
}

TEST_F(SaveAcceptanceTest, PairedSaveNeedsTheCapturedRecordingsAndArchivedDetachedGroups)
{
    const Song song = test::songWithAudioTracks(2);
    DocumentSession session(services, song, std::nullopt, false, test::recordingsForTracks(2));
    {
        Song edited = session.song();
        edited.tracks.erase(edited.tracks.begin());
        ASSERT_TRUE(session.commitEdit(std::move(edited), session.captureEditContext({}, false), {}));
    }
    ASSERT_TRUE(session.hasDetachedRecordings());

    const auto withoutSnapshot = session.captureEditContext({}, false);
    EXPECT_EQ(staleTextOf(
                  [&]
                  {
                      session.markPairedSaved(session.song(), withoutSnapshot.recordings, withoutSnapshot,
                                              "/music/Song.plvp", true);
                  }),
              recordingsDiffer);

    const auto context = session.captureEditContext({}, true);
    EXPECT_EQ(staleTextOf(
                  [&]
                  {
                      session.markPairedSaved(*context.snapshot, test::recordingsForTracks(1), context,
                                              "/music/Song.plvp", true);
                  }),
              recordingsDiffer);

    try
    {
        // Detached groups exist, so passing false as the final argument throws logic_error and
        // records nothing.
        session.markPairedSaved(*context.snapshot, context.recordings, context, "/music/Song.plvp", false);
        ADD_FAILURE() << "unarchived detached groups accepted";
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(),
                     "Archive every detached recording before marking this paired save complete.");
    }
    EXPECT_FALSE(session.projectPath().has_value());
    EXPECT_TRUE(session.hasUnsavedChanges());

    // With the captured song and recordings and true as the final argument, the save is accepted
    // and records the paired location.
    session.markPairedSaved(*context.snapshot, context.recordings, context, "/music/Song.plvp", true);
    EXPECT_FALSE(session.hasUnsavedChanges());
    EXPECT_EQ(session.projectPath(), path("/music/Song.plvp"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
