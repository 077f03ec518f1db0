/*
 * Tests commitRecordedMidiTake against a live DocumentSession. A take kept on the armed track
 * becomes a single undo step, and the retained take is cleared. A take refused on the armed track
 * goes onto a new track, and the refusal text is reported. A refusal that blocks both destinations
 * throws and leaves the song, the undo history and the take as they were. An empty or unretained
 * take commits nothing. The fixture opens each session with installed services and holds the
 * scoped project-check rules.
 */
#include "recording/takes/RecordedMidiCommit.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "recording/InstalledDocumentSessionServices.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::takeBar;
using testing::takeController;
using testing::takeNote;

class RecordedMidiCommitTest : public ::testing::Test
{
protected:
    DocumentSession openSession(Song song)
    {
        return DocumentSession(std::make_shared<InstalledDocumentSessionServices>(), std::move(song),
                               std::nullopt, false);
    }

private:
    // Held as a member so that the scoped rules last from each test's setup until its teardown.
    testing::ScopedProjectCheckRules rules;
};

// Moves the three captured event lists into a take that is flagged as retained, which is the input
// a commit expects.
RetainedMidiTake retained(CapturedMidi take)
{
    return RetainedMidiTake { std::move(take.notes), std::move(take.controllers), std::move(take.pitchBends),
                              true };
}

// A committed take has its flag lowered and all three event lists emptied; a partial clear fails
// this check.
bool isCleared(const RetainedMidiTake& take)
{
    return !take.retained && take.notes.empty() && take.controllers.empty() && take.pitchBends.empty();
}

TEST_F(RecordedMidiCommitTest, CleanTakeJoinsTheArmedTrackAsOneUndoStep)
{
    const Song base = testing::takeSong();
    auto session = openSession(base);
    auto take = retained(testing::notesTake({ takeNote(4000, 100) }));

    // The song the take began against is also the session's current song here, so nothing changed
    // during the take.
    const auto result = commitRecordedMidiTake(session, take, base, "lead", takeBar);

    // Track 0 is the armed "lead"; the pattern and clip ids are the first generated recorded ids.
    EXPECT_EQ(result.placement,
              (RecordedMidiPlacement { 0, "recorded-pattern-1", "recorded-clip-1", "lead" }));
    EXPECT_EQ(result.sameTrackRefusal, "");
    EXPECT_EQ(session.undoStepCount(), 1u);
    // A clean take adds no track; it goes into the armed track's clips.
    EXPECT_EQ(session.song().tracks.size(), base.tracks.size());
    EXPECT_EQ(session.song().findTrack("lead")->midiClips.size(), 1u);
    EXPECT_TRUE(isCleared(take));
}

// The pedal rules guard existing music on the armed track; a new track has none, so the take
// goes there and the reason it could not join the armed track is reported.
TEST_F(RecordedMidiCommitTest, RefusedSameTrackTakeGoesOntoANewTrack)
{
    const Song base = testing::takeSong();
    auto session = openSession(base);
    // Sustain (controller 64) is pressed at 127 and never released, which the armed track refuses.
    auto take = retained(CapturedMidi { {}, { takeController(4000, 64, 127) }, {} });

    const auto result = commitRecordedMidiTake(session, take, base, "lead", takeBar);

    EXPECT_EQ(
        result.sameTrackRefusal,
        "The captured pedal remains held at the end. The take is retained without guessing a release time.");
    // Index 2 is the new track appended after takeSong's two tracks, as the size check below
    // confirms.
    EXPECT_EQ(result.placement,
              (RecordedMidiPlacement { 2, "recorded-pattern-1", "recorded-clip-1", "recorded-track-1" }));
    ASSERT_EQ(session.song().tracks.size(), 3u);
    EXPECT_EQ(session.song().tracks[2].name, "Lead take");
    EXPECT_TRUE(session.song().findTrack("lead")->midiClips.empty());
    // Creating the new track and placing the take count together as one undo step.
    EXPECT_EQ(session.undoStepCount(), 1u);
    EXPECT_TRUE(isCleared(take));
}

TEST_F(RecordedMidiCommitTest, RefusedDrumPartTakeStaysRetained)
{
    const Song base = testing::takeKitSong();
    auto session = openSession(base);
    // The held pedal blocks the kick pad itself, and a pad take may not move to a new track, so
    // neither destination is open.
    const CapturedMidi captured { { takeNote(4000, 100, 36) }, { takeController(4000, 64, 127) }, {} };
    auto take = retained(captured);

    EXPECT_EQ(
        tests::refusal([&] { (void)commitRecordedMidiTake(session, take, base, "kick", takeBar); }),
        "A shared pad take belongs on its named pad. Save an independent recovery project to preserve the "
        "shared kit and expression.");
    // The session's song, its undo history and the take all stay as they were before the refused
    // commit.
    EXPECT_TRUE(session.song() == base);
    EXPECT_EQ(session.undoStepCount(), 0u);
    EXPECT_TRUE(take.retained);
    EXPECT_EQ(take.notes, captured.notes);
    EXPECT_EQ(take.controllers, captured.controllers);
}

TEST_F(RecordedMidiCommitTest, NothingToKeepCommitsNothing)
{
    const Song base = testing::takeSong();
    auto session = openSession(base);

    RetainedMidiTake empty;
    empty.retained = true;
    // A trackIndex of -1 marks "nothing placed"; an empty retained take is still cleared.
    EXPECT_EQ(commitRecordedMidiTake(session, empty, base, "lead", takeBar).placement.trackIndex, -1);
    EXPECT_TRUE(isCleared(empty));

    auto notRetained = retained(testing::notesTake({ takeNote(4000, 100) }));
    notRetained.retained = false;
    // An unretained take is skipped untouched, so its note remains.
    EXPECT_EQ(commitRecordedMidiTake(session, notRetained, base, "lead", takeBar).placement.trackIndex, -1);
    EXPECT_EQ(notRetained.notes.size(), 1u);

    EXPECT_EQ(session.undoStepCount(), 0u);
    EXPECT_TRUE(session.song() == base);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
