/*
 * Checks how TrackMixDrag turns a volume or pan drag into one document edit. begin fixes a track
 * and a parameter in a DocumentSession, preview returns the EngineMix to play for each value
 * without touching the song, and finish commits the released value as one undo step. The session
 * starts from a two-track mixer song in which lead has gain 0.5 and pan -0.25, and commitGain
 * makes a competing edit while a drag is open. The tests pin what ends a drag: another commit
 * meanwhile (finish throws StaleEdit, preview returns nothing), a preview given false, a refused
 * value, a deleted track, and the parameters or ids that begin refuses.
 */
#include "workspace/commands/TrackMixDrag.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "document/session/StaleEdit.h"
#include "document/support/DocumentSessionServicesDouble.h"
#include "document/support/MixerTestSongs.h"
#include "support/InstalledSongRulesScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class TrackMixDragTest : public ::testing::Test
{
protected:
    static Song twoTracks()
    {
        Song song = tests::mixerSong({ "lead", "bass" });
        TempoPoint tempo;
        tempo.bpm = 120.0;
        song.tempos = { tempo };
        song.tracks[0].gain = 0.5f;
        song.tracks[0].pan = -0.25f;
        return song;
    }

    // Declared before the session, so its scope is in place when the session is built from
    // twoTracks.
    tests::InstalledSongRulesScope rules;
    DocumentSession session { std::make_shared<test::DocumentSessionServicesDouble>(), twoTracks(),
                              std::nullopt, false };
    TrackMixDrag drag;

    [[nodiscard]] const Track& lead() const { return session.song().tracks[0]; }

    void commitGain(const char* trackId, double gain)
    {
        Song edited = session.song();
        // Commits the new gain through a copy of the song as a separate undo step. This changes
        // the document under any open drag.
        ASSERT_TRUE(applyMixValue(edited, mixerChannelState(edited, trackId), MixParameter::gain, gain));
        ASSERT_TRUE(session.commitEdit(std::move(edited), session.captureEditContext({}, false), {}));
    }
};

TEST_F(TrackMixDragTest, AFaderDragPreviewsEveryValueAndCommitsOnceAtTheEnd)
{
    drag.begin(session, "lead", MixParameter::gain);
    for (const double value : { 0.6, 0.7, 0.8 })
    {
        const auto mix = drag.preview(session, value, true);
        ASSERT_TRUE(mix.has_value());
        EXPECT_FLOAT_EQ(mix->gain, static_cast<float>(value));
        EXPECT_FLOAT_EQ(mix->pan, -0.25f);
        EXPECT_FLOAT_EQ(lead().gain, 0.5f) << "the document waits for the release";
    }
    EXPECT_TRUE(drag.finish(session, 0.8));
    EXPECT_FALSE(drag.active());
    EXPECT_FLOAT_EQ(lead().gain, 0.8f);
    // The mix the song itself now holds: the released gain, the untouched pan, and both flags
    // false.
    EXPECT_EQ(committedMix(session.song(), "lead"), (EngineMix { 0.8f, -0.25f, false, false }));

    ASSERT_TRUE(session.undo());
    EXPECT_FLOAT_EQ(lead().gain, 0.5f);
    // The previews added no steps, so only the release can be undone.
    EXPECT_FALSE(session.undo()) << "one drag, one undo step";
}

TEST_F(TrackMixDragTest, APanDragKeepsTheCommittedGain)
{
    drag.begin(session, "lead", MixParameter::pan);
    const auto mix = drag.preview(session, 0.75, true);
    ASSERT_TRUE(mix.has_value());
    EXPECT_EQ(*mix, (EngineMix { 0.5f, 0.75f, false, false }));
    EXPECT_TRUE(drag.finish(session, 0.75));
    EXPECT_FLOAT_EQ(lead().gain, 0.5f);
    EXPECT_FLOAT_EQ(lead().pan, 0.75f);
}

TEST_F(TrackMixDragTest, AnotherEditDuringTheDragWinsOverTheRelease)
{
    drag.begin(session, "lead", MixParameter::gain);
    ASSERT_TRUE(drag.preview(session, 0.9, true).has_value());
    commitGain("bass", 0.3);

    // An edit to the other track is enough to make the release stale, and the drag ends even
    // though finish throws.
    EXPECT_THROW(drag.finish(session, 0.9), StaleEdit);
    EXPECT_FALSE(drag.active());
    EXPECT_FLOAT_EQ(lead().gain, 0.5f);
    EXPECT_FLOAT_EQ(session.song().tracks[1].gain, 0.3f);
    // After a stale release, lead's committed mix still shows the gain from before the drag.
    EXPECT_EQ(committedMix(session.song(), "lead").gain, 0.5f) << "what the engine is put back to";
}

TEST_F(TrackMixDragTest, AnEditOfTheDraggedChannelItselfIsReportedAsTheSameStaleEdit)
{
    drag.begin(session, "lead", MixParameter::gain);
    commitGain("lead", 0.3);

    try
    {
        drag.finish(session, 0.9);
        FAIL() << "the release was committed";
    }
    catch (const StaleEdit& stale)
    {
        // An edit to the dragged channel itself gives the same message as any other stale edit,
        // and that edit's value is kept.
        EXPECT_STREQ(stale.what(), "The document changed while this edit was being prepared. Try again.");
    }
    EXPECT_FLOAT_EQ(lead().gain, 0.3f);
}

TEST_F(TrackMixDragTest, APreviewAfterAnotherEditOrARefusalDropsTheDrag)
{
    drag.begin(session, "lead", MixParameter::gain);
    commitGain("bass", 0.3);
    EXPECT_FALSE(drag.preview(session, 0.9, true).has_value());
    EXPECT_FALSE(drag.active());
    EXPECT_FALSE(drag.finish(session, 0.9)) << "nothing left to commit";

    drag.begin(session, "lead", MixParameter::gain);
    // A preview whose last argument is false also ends the drag and commits nothing.
    EXPECT_FALSE(drag.preview(session, 0.9, false).has_value());
    EXPECT_FALSE(drag.active());
    EXPECT_FLOAT_EQ(lead().gain, 0.5f);
}

TEST_F(TrackMixDragTest, WithoutADragAValueChangeDoesNothing)
{
    EXPECT_FALSE(drag.preview(session, 0.9, true).has_value());
    EXPECT_FALSE(drag.finish(session, 0.9));
    EXPECT_FALSE(drag.cancel());
    EXPECT_FLOAT_EQ(lead().gain, 0.5f);
}

TEST_F(TrackMixDragTest, ARefusedValueLeavesTheDocumentAndEndsTheDrag)
{
    drag.begin(session, "lead", MixParameter::gain);
    // A gain of 7.0 is refused with invalid_argument. The drag still ends, and the document keeps
    // 0.5.
    EXPECT_THROW(drag.finish(session, 7.0), std::invalid_argument);
    EXPECT_FALSE(drag.active());
    EXPECT_FLOAT_EQ(lead().gain, 0.5f);
}

TEST_F(TrackMixDragTest, ADeletedTrackHasNoCommittedMix)
{
    drag.begin(session, "lead", MixParameter::gain);
    Song edited = session.song();
    edited.tracks.erase(edited.tracks.begin());
    ASSERT_TRUE(session.commitEdit(std::move(edited), session.captureEditContext({}, false), {}));
    // Once lead is deleted, committedMix refuses the id, and the next preview ends the drag.
    EXPECT_THROW((void)committedMix(session.song(), "lead"), std::invalid_argument);
    EXPECT_FALSE(drag.preview(session, 0.9, true).has_value());
    EXPECT_FALSE(drag.active());
}

TEST_F(TrackMixDragTest, OnlyVolumeAndPanCanBeDragged)
{
    // Mute cannot be dragged, and an unknown track id is refused the same way. Neither starts a
    // drag.
    EXPECT_THROW(drag.begin(session, "lead", MixParameter::mute), std::invalid_argument);
    EXPECT_THROW(drag.begin(session, "nobody", MixParameter::gain), std::invalid_argument);
    EXPECT_FALSE(drag.active());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
