/*
 * Tests the Workspace clip selection, which spans tracks and is held in four fields that must
 * agree: the list of (track id, clip id) refs, the primary clip, the selected track index and the
 * selected track's clip ids. The fixture appends an audio track "vocals" to the starter song and
 * records the first MIDI clip of track 0 ("drum-kit") and track 2 ("part-1"). Tests drive explicit
 * selection lists, plain and toggle clicks, select-all on the song or one track, and bounce
 * gathering, then compare every field. The last test sets jobRunning and expects each of these
 * entry points to leave the selection unchanged.
 */
#include "workspace/core/Workspace.h"

#include "workspace/support/VocalTrack.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "delivery/bounce/BounceRequest.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using Ref = Workspace::TimelineClipRef;

// The starter song plus an audio track "Vocals" with two clips, "a1" at bar 1 and "a2" at bar 2.
class WorkspaceClipSelectionTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // Going through workspace.edit changes the song the document session holds, which is the
        // one the selection is validated against.
        workspace.edit([](Song& song) { song.tracks.push_back(tests::vocalTrack(3'840, 48'000, 48'000)); });
        const Song& song = workspace.documentSession.song();
        ASSERT_EQ(song.tracks.back().id, "vocals");
        // The appended track is last, so its index is the track count minus one.
        vocals = static_cast<int>(song.tracks.size()) - 1;
        // at() throws if a starter track has no clip, so setup fails instead of the tests running
        // with an empty clip id.
        drumClip = song.tracks[0].midiClips.at(0).id;
        keysClip = song.tracks[2].midiClips.at(0).id;
    }

    Workspace workspace { true };
    int vocals = 0;
    std::string drumClip;
    std::string keysClip;
};

TEST_F(WorkspaceClipSelectionTest, ASelectionKeepsEachExistingClipOnceAndItsPrimaryPicksTheTrack)
{
    const Song& song = workspace.documentSession.song();
    // The input mixes a duplicate, a MIDI clip id on the audio track and a missing clip, and it
    // names a primary that is not among the refs. All three bad entries must be dropped.
    workspace.setTimelineClipSelection({ { "part-1", keysClip },
                                         { "drum-kit", drumClip },
                                         { "part-1", keysClip },
                                         { "vocals", drumClip },   // a MIDI clip id on an audio track
                                         { "drum-kit", "gone" } }, // no such clip
                                       { "vocals", "a1" });        // not among the refs

    // The last kept ref became the primary and its track the selected track.
    EXPECT_EQ(workspace.selectedTrackIndex, 0);
    EXPECT_EQ(workspace.selectedClipId, drumClip);
    // selectedClipIds only holds clips on the selected track, so keysClip on track 2 is absent.
    // The ref list is expected in track order (0 before 2), not in input order.
    EXPECT_EQ(workspace.selectedClipIds, (std::vector<std::string> { drumClip }));
    EXPECT_EQ(workspace.timelineClipSelection,
              (std::vector<Ref> { { "drum-kit", drumClip }, { "part-1", keysClip } }));
    EXPECT_EQ(workspace.selectedTimelineClips(), workspace.timelineClipSelection);
    EXPECT_EQ(song.tracks[0].id, "drum-kit");

    // Nothing valid: no clip selected, the track stays.
    workspace.setTimelineClipSelection({ { "vocals", drumClip } }, {});
    EXPECT_EQ(workspace.selectedTrackIndex, 0);
    EXPECT_TRUE(workspace.selectedClipId.empty());
    EXPECT_TRUE(workspace.selectedClipIds.empty());
    EXPECT_TRUE(workspace.timelineClipSelection.empty());
}

TEST_F(WorkspaceClipSelectionTest, ToggleClicksGatherClipsAcrossTracksForBounceButNotForOneTrackEdits)
{
    // A false third argument is a plain click, which replaces the whole selection.
    workspace.selectTimelineClip(2, keysClip, false);
    EXPECT_EQ(workspace.selectedTrackIndex, 2);
    EXPECT_EQ(workspace.selectedClipId, keysClip);
    EXPECT_FALSE(workspace.clipSelectionSpansTracks());
    EXPECT_TRUE(workspace.requireSingleTrackClipSelection());

    // A toggle click adds the clip and makes it primary, and the selected track follows the
    // primary onto the audio track.
    workspace.selectTimelineClip(vocals, "a2", true);
    EXPECT_EQ(workspace.selectedTrackIndex, vocals);
    EXPECT_EQ(workspace.selectedClipId, "a2");
    EXPECT_EQ(workspace.selectedTimelineClips(),
              (std::vector<Ref> { { "part-1", keysClip }, { "vocals", "a2" } }));
    EXPECT_TRUE(workspace.clipSelectionSpansTracks());
    // The status line is cleared first, so the text checked below can only come from this refusal.
    workspace.statusLine.setText({}, juce::dontSendNotification);
    EXPECT_FALSE(workspace.requireSingleTrackClipSelection());
    EXPECT_EQ(workspace.statusLine.getText(),
              "This edit works on clips within one track. Use Bounce / combine "
              "selected clips for a selection across tracks.");
    // The bounce selection splits the refs by track kind: the MIDI clip from part-1 and the audio
    // clip from vocals, each keeping its track id.
    const MidiBounceSelection bounce = workspace.selectedClipsForBounce();
    ASSERT_EQ(bounce.midiClips.size(), 1u);
    ASSERT_EQ(bounce.audioClips.size(), 1u);
    EXPECT_EQ(bounce.midiClips[0].trackId, "part-1");
    EXPECT_EQ(bounce.midiClips[0].clipId, keysClip);
    EXPECT_EQ(bounce.audioClips[0].trackId, "vocals");
    EXPECT_EQ(bounce.audioClips[0].clipId, "a2");

    // Toggling the primary off: the primary moves to the last remaining clip, and its track.
    workspace.selectTimelineClip(vocals, "a2", true);
    EXPECT_EQ(workspace.selectedTrackIndex, 2);
    EXPECT_EQ(workspace.selectedClipId, keysClip);
    EXPECT_FALSE(workspace.clipSelectionSpansTracks());

    // Back across tracks, then a plain click replaces the lot.
    workspace.selectTimelineClip(vocals, "a1", true);
    ASSERT_TRUE(workspace.clipSelectionSpansTracks());
    // A plain click drops both the cross-track refs and a1, leaving one ref.
    workspace.selectTimelineClip(0, drumClip, false);
    EXPECT_EQ(workspace.selectedTimelineClips(), (std::vector<Ref> { { "drum-kit", drumClip } }));
}

TEST_F(WorkspaceClipSelectionTest, TogglingOffTheOnlyClipLeavesItsTrackSelectedWithoutAClip)
{
    workspace.selectTimelineClip(vocals, "a1", false);
    ASSERT_EQ(workspace.selectedClipId, "a1");
    // Toggling the sole clip off empties the refs but keeps its track selected.
    workspace.selectTimelineClip(vocals, "a1", true);
    EXPECT_EQ(workspace.selectedTrackIndex, vocals);
    EXPECT_TRUE(workspace.selectedClipId.empty());
    EXPECT_TRUE(workspace.selectedTimelineClips().empty());

    // A click on a track without a clip selects the track and clears the clip selection...
    workspace.selectTimelineClip(vocals, "a1", false);
    // An empty clip id stands for a click on the track's background.
    workspace.selectTimelineClip(2, "", false);
    EXPECT_EQ(workspace.selectedTrackIndex, 2);
    EXPECT_TRUE(workspace.selectedTimelineClips().empty());
    // ...and with Shift or Ctrl keeps it as it was.
    workspace.selectTimelineClip(2, keysClip, false);
    workspace.selectTimelineClip(2, "", true);
    EXPECT_EQ(workspace.selectedClipId, keysClip);
}

TEST_F(WorkspaceClipSelectionTest, SelectAllTakesEveryClipAndEndsOnTheLastTrackWithClips)
{
    workspace.selectAllTimelineClips();
    std::size_t clips = 0;
    // Audio tracks (trackKind 1) count their audio clips and all other tracks count their MIDI
    // clips, matching what select-all is expected to gather.
    for (const auto& track : workspace.documentSession.song().tracks)
        clips += track.trackKind == 1 ? track.audioClips.size() : track.midiClips.size();
    EXPECT_EQ(workspace.selectedTimelineClips().size(), clips);
    // vocals is the last track with clips, so the primary lands on its last clip, a2.
    EXPECT_EQ(workspace.selectedTrackIndex, vocals);
    EXPECT_EQ(workspace.selectedClipId, "a2");
    EXPECT_TRUE(workspace.clipSelectionSpansTracks());

    // On one track: its clips only, the first one primary.
    workspace.selectedTrackIndex = 0;
    workspace.selectAllClipsOnTrack();
    EXPECT_TRUE(workspace.timelineClipSelection.size() == workspace.selectedClipIds.size());
    EXPECT_FALSE(workspace.clipSelectionSpansTracks());
    EXPECT_EQ(workspace.selectedClipId, workspace.documentSession.song().tracks[0].midiClips[0].id);
    EXPECT_EQ(workspace.selectedClipIds.size(), workspace.documentSession.song().tracks[0].midiClips.size());

    // Once every clip is removed, select-all must yield an empty selection and no primary, not a
    // stale one.
    workspace.edit(
        [](Song& song)
        {
            for (auto& track : song.tracks)
            {
                track.midiClips.clear();
                track.audioClips.clear();
            }
        });
    workspace.selectAllTimelineClips();
    EXPECT_TRUE(workspace.selectedTimelineClips().empty());
    EXPECT_TRUE(workspace.selectedClipId.empty());
}

TEST_F(WorkspaceClipSelectionTest, NothingChangesWhileAJobRuns)
{
    workspace.selectTimelineClip(2, keysClip, false);
    // The flag is set directly. The state chosen before it, keysClip on track 2, must survive
    // every call up to the reset.
    workspace.jobRunning = true;
    workspace.selectTimelineClip(0, drumClip, false);
    workspace.selectTimelineClip(vocals, "a1", true);
    workspace.setTimelineClipSelection({ { "vocals", "a1" } }, {});
    workspace.selectAllTimelineClips();
    workspace.selectAllClipsOnTrack();
    workspace.jobRunning = false;
    EXPECT_EQ(workspace.selectedTrackIndex, 2);
    EXPECT_EQ(workspace.selectedTimelineClips(), (std::vector<Ref> { { "part-1", keysClip } }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
