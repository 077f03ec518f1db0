/*
 * Checks how the timeline turns a song into rows. The free functions timelineRowLayout and
 * timelineRowLayoutOf are called directly on the starter song to probe row height, track order,
 * folder title rows, hidden tracks and take rows. A headless Workspace's own timeline is probed
 * for refreshing after edits, keeping or ending a gesture across rebuildRows, showing live
 * recording passes from liveCaptureSource, and finding the resize zone at a row's lower edge. Rows
 * start at y 28 and stack at rowHeight each, so every y expected below is 28 plus a row index
 * times the height.
 */
#include "workspace/timeline/TimelineRows.h"

#include "workspace/core/StarterSong.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/PartEdits.h"
#include "document/folders/TrackFolderState.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Row labels in layout order, so a whole row list can be compared with a list of names in one
// check; folder titles and take rows add their own labels.
std::vector<std::string> labels(const std::vector<RecordingTimelineRow>& rows)
{
    std::vector<std::string> result;
    for (const auto& row : rows)
        result.push_back(row.label);
    return result;
}

// Track names in song order: the labels expected from a layout with exactly one row per track and
// nothing else.
std::vector<std::string> trackNames(const Song& song)
{
    std::vector<std::string> names;
    for (const auto& track : song.tracks)
        names.push_back(track.name);
    return names;
}

// Lays out the starter song without a Workspace; rules is declared before song, so it is
// constructed first and outlives every layout call in the test.
class TimelineRowLayoutTest : public ::testing::Test
{
protected:
    tests::InstalledSongRulesScope rules;
    Song song = starterSong();
};

TEST_F(TimelineRowLayoutTest, RowsAreNeverShorterThanFortyEightPixels)
{
    // Asked heights below 48, negative ones included, come back as 48, while 48 and above are kept
    // as asked, at least up to 240.
    for (const auto& [asked, height] : { std::pair { -5, 48 }, std::pair { 30, 48 }, std::pair { 48, 48 },
                                         std::pair { 49, 49 }, std::pair { 240, 240 } })
        EXPECT_EQ(timelineRowLayout(song, nullptr, {}, asked, nullptr).rowHeight, height) << asked;
}

TEST_F(TimelineRowLayoutTest, WithoutFoldersEveryTrackHasItsRowInTrackOrder)
{
    // No recording state, no expanded take tracks and no folder state: the plainest layout.
    const auto layout = timelineRowLayout(song, nullptr, {}, 48, nullptr);
    EXPECT_EQ(labels(layout.rows), trackNames(song));
    for (std::size_t i = 0; i < layout.rows.size(); ++i)
    {
        EXPECT_TRUE(layout.rows[i].isTrackRow());
        EXPECT_EQ(layout.rows[i].trackIndex, static_cast<int>(i));
        EXPECT_EQ(layout.rows[i].trackId, song.tracks[i].id);
        // Row i's top is 28 + 48 * i, so row 2 starts at y 124.
        EXPECT_EQ(layout.rowY(static_cast<int>(i)), 28 + static_cast<int>(i) * 48);
    }
}

TEST_F(TimelineRowLayoutTest, ACollapsedFolderShowsOnlyItsTitleAndAnUnknownFolderIsCalledFolder)
{
    ASSERT_GE(song.tracks.size(), 3u);
    // The id is an opaque key; only its equality with the ids used below matters.
    const std::string folderId = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
    TrackFolderState folders;
    // Folder Drums holds tracks 0 and 1; the roots list the folder first, then tracks 2 onward as
    // root items.
    folders.folders.push_back({ folderId,
                                "Drums",
                                { { TrackFolderChildKind::track, song.tracks[0].id },
                                  { TrackFolderChildKind::track, song.tracks[1].id } } });
    folders.roots.push_back({ TrackFolderChildKind::folder, folderId });
    for (std::size_t i = 2; i < song.tracks.size(); ++i)
        folders.roots.push_back({ TrackFolderChildKind::track, song.tracks[i].id });

    // Expanded, the layout is the title row, then tracks 0 and 1 at depth 1, then track 2 back at
    // depth 0 as row 3.
    const auto open = timelineRowLayout(song, nullptr, {}, 48, &folders);
    ASSERT_GE(open.rows.size(), 3u);
    EXPECT_EQ(open.rows[0].label, "Drums");
    EXPECT_EQ(open.rows[0].folderId, folderId);
    EXPECT_EQ(open.rows[0].trackIndex, -1);
    EXPECT_EQ(open.rows[1].trackIndex, 0);
    EXPECT_EQ(open.rows[1].depth, 1);
    EXPECT_EQ(open.rows[3].depth, 0);
    // y 30 lies in row 0, the folder's title, which carries track index -1.
    EXPECT_EQ(open.trackIndexAt(30, false), -1) << "a folder row carries no track";

    // Collapsing hides both children behind one title, so there is one row fewer than tracks and
    // track 2 moves up to row 1.
    folders.collapsed.insert(folderId);
    const auto collapsed = timelineRowLayout(song, nullptr, {}, 48, &folders);
    EXPECT_EQ(collapsed.rows.size(), song.tracks.size() - 1);
    EXPECT_EQ(collapsed.rows[1].trackIndex, 2);
    EXPECT_EQ(collapsed.rowY(0), -1) << "a hidden track has no row";

    // The flattened list names folder "gone", which the folder state does not hold, so its title
    // row takes the fallback label Folder.
    const std::vector<TrackFolderRow> flattened { { TrackFolderChildKind::folder, "gone", 0, -1 },
                                                  { TrackFolderChildKind::track, song.tracks[0].id, 1, 0 } };
    const auto unknown = timelineRowLayoutOf(song, nullptr, {}, 48, folders, flattened);
    EXPECT_EQ(labels(unknown.rows), (std::vector<std::string> { "Folder", song.tracks[0].name }));

    // A folder state that no longer fits the song (a track it does not name) leaves every track
    // at the root rather than no rows.
    TrackFolderState stale;
    stale.roots.push_back({ TrackFolderChildKind::track, "no-such-track" });
    EXPECT_EQ(labels(timelineRowLayout(song, nullptr, {}, 48, &stale).rows), trackNames(song));
}

TEST_F(TimelineRowLayoutTest, TakeRowsFollowTheirTrackOnlyWhileItIsExpanded)
{
    // Three takes bound for track 1, sharing one group but each with its own lane id and pass id.
    const std::string trackId = song.tracks[1].id;
    RecordingState state;
    for (const char* name : { "Take 1", "Take 2", "Take 3" })
    {
        RecordingLane lane;
        lane.id = std::string("lane-") + name;
        lane.groupId = "group";
        lane.passId = std::string("pass-") + name;
        lane.destinationTrackId = trackId;
        lane.name = name;
        state.lanes.push_back(lane);
    }

    // With no track in the expanded set, the takes add no rows.
    const auto collapsed = timelineRowLayout(song, &state, {}, 48, nullptr);
    EXPECT_EQ(collapsed.rows.size(), song.tracks.size());

    // Expanding track 1 puts its three takes right after its row, as rows 2 to 4, and pushes track
    // 2 down to row 5.
    const auto layout = timelineRowLayout(song, &state, { trackId }, 48, nullptr);
    ASSERT_EQ(layout.rows.size(), song.tracks.size() + 3);
    for (int i = 0; i < 3; ++i)
    {
        const RecordingTimelineRow& take = layout.rows[static_cast<std::size_t>(2 + i)];
        EXPECT_TRUE(take.isTakeRow());
        EXPECT_EQ(take.trackIndex, 1);
        EXPECT_EQ(take.label, state.lanes[static_cast<std::size_t>(i)].name);
        EXPECT_EQ(take.laneId, state.lanes[static_cast<std::size_t>(i)].id);
        EXPECT_EQ(take.passId, state.lanes[static_cast<std::size_t>(i)].passId);
        EXPECT_EQ(take.groupId, "group");
    }
    EXPECT_EQ(layout.rows[5].trackIndex, 2);

    // Row 0 spans y 28-75, row 1 76-123, row 2 (the first take) 124-171.
    EXPECT_EQ(layout.trackIndexAt(27, false), -1);
    EXPECT_EQ(layout.trackIndexAt(28, false), 0);
    // With the second argument true only a track's own row counts; y 123 is the last pixel of row
    // 1, so it still finds track 1.
    EXPECT_EQ(layout.trackIndexAt(123, true), 1);
    EXPECT_EQ(layout.trackIndexAt(130, false), 1);
    EXPECT_EQ(layout.trackIndexAt(130, true), -1) << "a take row is not the track's own row";
    // The first y below the last row finds no track.
    EXPECT_EQ(layout.trackIndexAt(28 + static_cast<int>(layout.rows.size()) * 48, false), -1);
    // rowTop takes a track index, not a row: track 2 is on row 5, so its top is 28 + 5 * 48 = 268.
    EXPECT_EQ(layout.rowOfTrack(2), 5);
    EXPECT_EQ(layout.rowTop(2), 28 + 5 * 48);
}

// Uses the headless Workspace's own timeline. first and second are the ids of tracks 0 and 2; they
// are read from workspace after it is built, since members initialise in declaration order.
class TimelineRowsTest : public tests::WorkspaceTest
{
protected:
    // A recording into two tracks: MIDI passes 0 and 1 on the first, audio with passes 0 and 1 on
    // the second.
    static LiveCaptureSnapshot capture(std::uint64_t id, const std::string& midiTrack,
                                       const std::string& audioTrack)
    {
        // The MIDI passes are pushed as 1 then 0, yet the rows list pass 0 first, so rows follow
        // the pass index, not arrival order.
        LiveCaptureSnapshot snapshot;
        snapshot.takeId = id;
        for (const int pass : { 1, 0 })
        {
            TrackCaptureSnapshot entry;
            entry.trackId = midiTrack;
            entry.passIndex = pass;
            snapshot.tracks.push_back(entry);
        }
        snapshot.audio.captureId = id;
        // The audio track is named only through this overview entry, yet it gets pass rows just
        // like the MIDI track.
        snapshot.audio.overviews.push_back({ audioTrack, 2, {} });
        for (const int pass : { 0, 1 })
            snapshot.audio.passes.push_back({ pass, 0, 3'840, 0, 1'000, 1, 0 });
        return snapshot;
    }

    [[nodiscard]] std::vector<std::string> rowLabels() const
    {
        // Labels of the rows the timeline currently holds, as last built.
        return labels(workspace.timeline->rowLayout.rows);
    }

    Workspace workspace { true };
    std::string first = workspace.documentSession.song().tracks[0].id;
    std::string second = workspace.documentSession.song().tracks[2].id;
};

TEST_F(TimelineRowsTest, TheWorkspaceShowsOneRowPerTrackOfTheOpenDocument)
{
    const Song& song = workspace.documentSession.song();
    EXPECT_EQ(rowLabels(), trackNames(song));
    EXPECT_EQ(workspace.getNumRows(), static_cast<int>(song.tracks.size()));
    EXPECT_TRUE(workspace.timeline->rowLayoutValid());
    EXPECT_EQ(workspace.timeline->rowOfTrack(first), 0);

    // A new track appears on the next refresh.
    workspace.edit([](Song& edited) { addPart(edited, 5, "Copy"); });
    // No rebuildRows is called here, so workspace.edit alone brings the row list up to date, with
    // the added part last.
    EXPECT_EQ(rowLabels().back(), "Copy");
    EXPECT_EQ(workspace.getNumRows(), static_cast<int>(workspace.documentSession.song().tracks.size()));
}

TEST_F(TimelineRowsTest, ARebuildThatFindsNothingChangedKeepsTheGestureAndThePhrase)
{
    auto& timeline = *workspace.timeline;
    // Fakes a clip gesture and a phrase drag in progress, the state a rebuild clears only when the
    // layout changes.
    timeline.gestureClipId = "clip-1";
    timeline.gestureContext = workspace.documentSession.captureEditContext({}, false);
    timeline.phraseContext = timeline.gestureContext;
    timeline.phrasePixelsPerTick = timeline.pixelsPerTick;
    timeline.phraseDragging = true;
    const auto before = timeline.rowLayout.rows;

    // Rebuilt with either argument while song, height and captures are unchanged: the rows compare
    // equal, so nothing in progress is dropped.
    timeline.rebuildRows(true);
    timeline.rebuildRows(false);

    EXPECT_EQ(timeline.rowLayout.rows, before);
    EXPECT_EQ(timeline.gestureClipId, "clip-1");
    EXPECT_TRUE(timeline.gestureContext.has_value());
    EXPECT_TRUE(timeline.phraseContext.has_value());
    EXPECT_TRUE(timeline.phraseDragging);

    // Taller rows are a change: the gesture measured in the old rows ends.
    workspace.trackHeight = 60;
    // Height 60 changes the layout, so this same call now clears the gesture clip, both contexts
    // and the phrase drag.
    timeline.rebuildRows(false);
    EXPECT_EQ(timeline.rowLayout.rowHeight, 60);
    EXPECT_TRUE(timeline.gestureClipId.empty());
    EXPECT_FALSE(timeline.gestureContext.has_value());
    EXPECT_FALSE(timeline.phraseContext.has_value());
    EXPECT_FALSE(timeline.phraseDragging);
    // The timeline is as tall as the 28 px band plus its rows, but never shorter than the viewport
    // can show.
    EXPECT_EQ(timeline.getHeight(),
              std::max(28 + 60 * timeline.rowCount(), workspace.timelineViewport.getMaximumVisibleHeight()));
}

TEST_F(TimelineRowsTest, ARecordingShowsItsPassesUnderEachTrackItCapturesInto)
{
    auto& timeline = *workspace.timeline;
    LiveCaptureSnapshot running = capture(41, first, second);
    // The workspace pulls captures through this callback; reassigning running below changes what
    // the next rebuildRows sees.
    workspace.liveCaptureSource = [&] { return running; };

    // Every track the capture writes into is put into the expanded set.
    timeline.rebuildRows(true);
    EXPECT_EQ(timeline.expandedTakeTracks, (std::set<std::string> { first, second }));
    EXPECT_TRUE(timeline.hasTakeLanes(first));
    EXPECT_TRUE(timeline.hasTakeLanes(second));
    // Track 1 receives nothing in this capture, so it has no take lanes.
    EXPECT_FALSE(timeline.hasTakeLanes(workspace.documentSession.song().tracks[1].id));

    auto expected = trackNames(workspace.documentSession.song());
    // Inserting at index 3 first keeps index 1 valid for the second insert: track 2's passes go
    // after its row, then track 0's after row 0.
    expected.insert(expected.begin() + 3, { "Recording pass 1", "Recording pass 2" });
    expected.insert(expected.begin() + 1, { "Recording pass 1", "Recording pass 2" });
    EXPECT_EQ(rowLabels(), expected);
    const auto& live = timeline.rowLayout.rows[1];
    EXPECT_TRUE(live.livePass);
    EXPECT_EQ(live.passIndex, 0);
    EXPECT_EQ(live.trackIndex, 0);
    EXPECT_EQ(live.depth, 0);
    EXPECT_FALSE(live.isTrackRow());
    // Track 2 is on row 4, below track 0, its two passes and track 1.
    EXPECT_EQ(timeline.rowOfTrack(2), 4);

    // Collapsed by the user, a track stays collapsed for the rest of this capture...
    timeline.expandedTakeTracks.erase(first);
    timeline.rebuildRows(true);
    // Only track 0's two pass rows are gone.
    EXPECT_EQ(timeline.rowCount(), static_cast<int>(expected.size()) - 2);
    // ...and a new capture opens it again.
    running = capture(42, first, second);
    timeline.rebuildRows(true);
    EXPECT_EQ(rowLabels(), expected);

    // The recording ends: its rows go, the expansions stay.
    running = {};
    timeline.rebuildRows(true);
    EXPECT_EQ(rowLabels(), trackNames(workspace.documentSession.song()));
    EXPECT_EQ(timeline.expandedTakeTracks, (std::set<std::string> { first, second }));
}

TEST_F(TimelineRowsTest, ARowsHeightIsDraggedAtItsLowerEdgeOutsideTheAutomationOverlay)
{
    auto& timeline = *workspace.timeline;
    // Row 0 spans y 28 to 75 and row 1 spans 76 to 123.
    ASSERT_EQ(workspace.trackHeight, 48);
    ASSERT_GE(timeline.rowCount(), 2);
    struct Case
    {
        float y;
        int row;
    };
    // The zone is a row's last four pixels plus the next row's first two: row 0 owns 72 to 77,
    // nothing owns 78 to 119, and row 1 owns 120 to 125.
    const std::vector<Case> cases { { 10, -1 },  { 27, -1 }, { 28, -1 }, { 52, -1 }, { 71, -1 },
                                    { 72, 0 },   { 75, 0 },  { 76, 0 },  { 77, 0 },  { 78, -1 },
                                    { 119, -1 }, { 120, 1 }, { 125, 1 }, { 126, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ(timeline.trackResizeRowAt(40.0f, c.y), c.row) << c.y;
    // Just below the last row the last row still resizes; one row height further down nothing
    // does.
    const float belowLast = 28.0f + static_cast<float>(timeline.rowCount()) * 48.0f + 1.0f;
    EXPECT_EQ(timeline.trackResizeRowAt(40.0f, belowLast), timeline.rowCount() - 1);
    EXPECT_EQ(timeline.trackResizeRowAt(40.0f, belowLast + 48.0f), -1);

    // The automation overlay of the selected first track covers its row but its last 2 pixels.
    workspace.timelineViewport.setBounds(0, 0, 800, 400);
    workspace.selectTrack(0);
    timeline.automationVisible = true;
    // The overlay starts at row 0's top and is 46 px tall, covering y 28 to 73 and leaving 74 and
    // 75 of the 48 px row free. It is 788 px wide in the 800 px viewport.
    ASSERT_EQ(timeline.automationOverlayBounds(), juce::Rectangle<float>(0.0f, 28.0f, 788.0f, 46.0f));
    EXPECT_EQ(timeline.trackResizeRowAt(40.0f, 72.0f), -1);
    EXPECT_EQ(timeline.trackResizeRowAt(795.0f, 72.0f), 0) << "beside the overlay";
    EXPECT_EQ(timeline.trackResizeRowAt(40.0f, 75.0f), 0) << "below the overlay";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
