/*
 * Checks how Workspace turns its stored clip selection into clips of the song: ids on the selected
 * track, clips across tracks, and the pattern the piano roll focuses. The fixture copies
 * drum-kit's clip-1 to two later ticks and the first Keys clip to bar 3. It commits the edited
 * song once through the document session and keeps the new ids in its fields. Each test then sets
 * the workspace's selection fields directly and reads what the workspace derives from them.
 */
#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/PianoRoll.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using Ref = Workspace::TimelineClipRef;

// The starter song plus two later clips on the drum kit (bars 9 and 5, in that clip order)
// and one on "Keys" at bar 3.
class ClipSelectionTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        Song song = workspace.documentSession.song();
        // 30,720 is bar 9 and 15,360 bar 5 at 3,840 ticks a bar. The copies are made in that
        // order, so the clip list and the start order differ.
        late = moveOrCopyMidiClip(song, { "drum-kit", "clip-1" }, 30'720, true, -1).clipId;
        middle = moveOrCopyMidiClip(song, { "drum-kit", "clip-1" }, 15'360, true, -1).clipId;
        // Track 2 is Keys; the equal-starts case below relies on its first two clips starting
        // together.
        keys = song.tracks[2].midiClips[0].id;
        keysSecond = song.tracks[2].midiClips[1].id;
        // Tick 7,680 is bar 3.
        keysLater = moveOrCopyMidiClip(song, { "part-1", keys }, 7'680, true, -1).clipId;
        // All copies go in as one committed edit, so the workspace sees every new id at once.
        ASSERT_TRUE(workspace.documentSession.commitEdit(
            std::move(song), workspace.documentSession.captureEditContext({}, false), ""));
    }

    Workspace workspace { true };
    std::string late;
    std::string middle;
    std::string keys;
    std::string keysSecond;
    std::string keysLater;
};

TEST_F(ClipSelectionTest, TheSelectedTrackIdsFollowTheClipsThatExistOrderedByStart)
{
    struct Case
    {
        const char* what;
        int track;
        std::vector<std::string> ids;
        std::string primary;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { "by start, not by list order",
          0,
          { late, "clip-1", middle },
          "clip-1",
          { "clip-1", middle, late } },
        { "gone ids and repeats drop out", 0, { middle, "gone", middle }, middle, { middle } },
        { "a primary outside the list stands alone", 0, { middle, late }, "clip-1", { "clip-1" } },
        { "a primary alone", 0, {}, late, { late } },
        { "nothing selected", 0, {}, "", {} },
        { "equal starts keep the clip-list order", 2, { keysSecond, keys }, "", { keys, keysSecond } },
        { "MIDI ids on an audio track", 6, { "clip-1" }, "clip-1", {} },
        { "no track at the index", 12, { "clip-1" }, "clip-1", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        workspace.selectedTrackIndex = c.track;
        workspace.selectedClipIds = c.ids;
        workspace.selectedClipId = c.primary;
        // Only ids found on the selected track count, by start with ties in clip-list order and
        // without repeats. A primary id missing from the list replaces the list.
        EXPECT_EQ(workspace.selectedTrackClipIds(), c.expected);
    }
}

TEST_F(ClipSelectionTest, AStoredSelectionAcrossTracksCountsOnlyWhileItAgreesWithTheSelectedTrack)
{
    workspace.selectedTrackIndex = 2;
    workspace.selectedClipId = keysLater;
    workspace.selectedClipIds = { keysLater, keys };
    // The stored list agrees with selectedClipIds on part-1, so it counts as a whole, minus the
    // missing gone.
    workspace.timelineClipSelection = { { "part-1", keysLater },
                                        { "drum-kit", late },
                                        { "part-1", keys },
                                        { "drum-kit", "clip-1" },
                                        { "drum-kit", "gone" } };

    // Tracks in song order, clips by start; a clip that no longer exists is left out.
    EXPECT_EQ(
        workspace.selectedTimelineClips(),
        (std::vector<Ref> {
            { "drum-kit", "clip-1" }, { "drum-kit", late }, { "part-1", keys }, { "part-1", keysLater } }));

    // Other code replaced the ids of the selected track: the stored list is stale.
    workspace.selectedClipIds = { keys };
    workspace.selectedClipId = keys;
    // selectedClipIds no longer matches the stored entries for part-1, so only the selected
    // track's own ids are returned.
    EXPECT_EQ(workspace.selectedTimelineClips(), (std::vector<Ref> { { "part-1", keys } }));

    workspace.selectedClipIds.clear();
    workspace.selectedClipId.clear();
    // With nothing selected on the track, the stored list is ignored too.
    EXPECT_TRUE(workspace.selectedTimelineClips().empty());
}

TEST_F(ClipSelectionTest, ThePianoRollEditsThePatternOfTheSelectedClipOrElseOfTheFirst)
{
    const Song& song = workspace.documentSession.song();
    const auto patternOf = [&](int track, std::size_t clip)
    { return song.findPattern(song.tracks[static_cast<std::size_t>(track)].midiClips[clip].patternId); };

    workspace.selectedTrackIndex = 2;
    workspace.selectedClipId = keysSecond;
    // The focused pattern is the one played by the selected clip. A selected id not on the track,
    // or none at all, falls back to the track's first clip.
    EXPECT_EQ(workspace.pianoRoll->focusedPattern(), patternOf(2, 1));
    workspace.selectedClipId = "not on this track";
    EXPECT_EQ(workspace.pianoRoll->focusedPattern(), patternOf(2, 0));
    workspace.selectedClipId.clear();
    EXPECT_EQ(workspace.pianoRoll->focusedPattern(), patternOf(2, 0));
    ASSERT_NE(workspace.pianoRoll->focusedPattern(), nullptr);
    EXPECT_EQ(workspace.pianoRoll->focusedPattern()->name, "Keys 1");

    workspace.selectedTrackIndex = 6; // "Audio 1"
    // An audio track, no track (-1) and index 8 all give no pattern.
    EXPECT_EQ(workspace.pianoRoll->focusedPattern(), nullptr);
    workspace.selectedTrackIndex = -1;
    EXPECT_EQ(workspace.pianoRoll->focusedPattern(), nullptr);
    workspace.selectedTrackIndex = 8;
    EXPECT_EQ(workspace.pianoRoll->focusedPattern(), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
