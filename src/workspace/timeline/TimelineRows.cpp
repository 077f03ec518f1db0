/*
 * Builds the arrangement's vertical row layout and answers the geometry questions asked of it.
 * timelineRowLayout flattens the folder tree and passes it to timelineRowLayoutOf; when the folder
 * state throws TrackFolderError, a flat tree with every track at the root is used instead.
 * timelineRowLayoutOf emits one row per folder title and one per track, and after each expanded
 * track it adds that track's take lanes. The query methods map between track indices, row indices
 * and y positions, with every row rowHeight tall below the 28-pixel ruler band.
 */
#include "workspace/timeline/TimelineRows.h"

#include "document/folders/TrackFolderState.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingState.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>

namespace quillvane::desktop
{

// Take and live-pass rows carry the same trackIndex, so only the track's own row is matched.
int TimelineRowLayout::rowOfTrack(int trackIndex) const noexcept
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].trackIndex == trackIndex && rows[i].isTrackRow())
            return static_cast<int>(i);
    return -1;
}

int TimelineRowLayout::rowY(int trackIndex) const noexcept
{
    const int row = rowOfTrack(trackIndex);
    // For example, row 2 with height 48 gives 2 × 48 + 28 = 124.
    return row < 0 ? -1 : row * rowHeight + timelineRulerBand;
}

int TimelineRowLayout::trackIndexAt(int y, bool trackRowsOnly) const noexcept
{
    if (y < timelineRulerBand || rowHeight <= 0)
        return -1;
    // For example, y = 100 with height 48 gives (100 - 28) / 48 = 1, the second row.
    const auto index = static_cast<std::size_t>((y - timelineRulerBand) / rowHeight);
    if (index >= rows.size())
        return -1;
    const RecordingTimelineRow& row = rows[index];
    if (trackRowsOnly && !row.isTrackRow())
        return -1;
    // A folder row yields its trackIndex of -1.
    return row.trackIndex;
}

TimelineRowLayout timelineRowLayoutOf(const Song& song, const RecordingState* takeChoices,
                                      const std::set<std::string>& expandedTakeTracks, int rowHeight,
                                      const TrackFolderState& folders,
                                      const std::vector<TrackFolderRow>& flattened)
{
    TimelineRowLayout layout;
    // The height is only raised to at least 48; nothing here caps it.
    layout.rowHeight = std::max(rowHeight, minimumTimelineRowHeight);

    // Lanes are grouped by destination track and keep their order in the Recording State. The
    // string_view keys point into takeChoices, which outlives this map.
    std::map<std::string_view, std::vector<const RecordingLane*>> lanesByTrack;
    if (takeChoices != nullptr)
        for (const auto& lane : takeChoices->lanes)
            lanesByTrack[lane.destinationTrackId].push_back(&lane);

    layout.rows.reserve(flattened.size());
    for (const auto& item : flattened)
    {
        RecordingTimelineRow row;
        row.depth = item.depth;
        if (item.kind == TrackFolderChildKind::folder)
        {
            const TrackFolder* folder = folders.findFolder(item.id);
            row.label = folder != nullptr ? folder->name : "Folder";
            row.folderId = item.id;
            layout.rows.push_back(std::move(row));
            continue;
        }
        // A flattened entry whose index lies outside the song's tracks produces no row.
        if (item.trackIndex < 0 || static_cast<std::size_t>(item.trackIndex) >= song.tracks.size())
            continue;
        const Track& track = song.tracks[static_cast<std::size_t>(item.trackIndex)];
        row.trackIndex = item.trackIndex;
        row.trackId = track.id;
        row.label = track.name;
        layout.rows.push_back(row);
        if (!expandedTakeTracks.contains(track.id))
            continue;
        if (const auto lanes = lanesByTrack.find(track.id); lanes != lanesByTrack.end())
            for (const RecordingLane* lane : lanes->second)
            {
                RecordingTimelineRow take;
                take.trackIndex = item.trackIndex;
                take.trackId = track.id;
                take.laneId = lane->id;
                take.groupId = lane->groupId;
                take.passId = lane->passId;
                take.label = lane->name;
                take.depth = item.depth;
                layout.rows.push_back(std::move(take));
            }
    }
    return layout;
}

TimelineRowLayout timelineRowLayout(const Song& song, const RecordingState* takeChoices,
                                    const std::set<std::string>& expandedTakeTracks, int rowHeight,
                                    const TrackFolderState* folders)
{
    // A folder state that no longer names the song's tracks (it is carried beside the song, not in
    // it) must not leave the arrangement without rows: the tracks then stand at the root.
    if (folders != nullptr)
    {
        try
        {
            const auto flattened = trackFolderRows(*folders, song, false);
            return timelineRowLayoutOf(song, takeChoices, expandedTakeTracks, rowHeight, *folders, flattened);
        }
        catch (const TrackFolderError&)
        {
        }
    }
    // This is reached with no folder state or after a TrackFolderError, and puts every track at
    // the root.
    const TrackFolderState flat = flatTrackFolderState(song);
    return timelineRowLayoutOf(song, takeChoices, expandedTakeTracks, rowHeight, flat,
                               trackFolderRows(flat, song, false));
}

} // namespace quillvane::desktop
