#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quillvane
{
struct Song;
struct RecordingState;
struct TrackFolderState;
struct TrackFolderRow;
} // namespace quillvane

namespace quillvane::desktop
{

// The band at the top of the timeline that belongs to no row.
inline constexpr int timelineRulerBand = 28;
// Rows are never shorter or taller than these, whatever height is asked for.
inline constexpr int minimumTimelineRowHeight = 48;
inline constexpr int maximumTimelineRowHeight = 240;

// One arrangement row, shared by the timeline and the track list: a folder's title, a track's own
// row, one of its retained take lanes, or a pass of a recording that is still running. Which one
// follows from the fields (see the predicates); all kinds are equally tall.
struct RecordingTimelineRow
{
    std::int32_t trackIndex = -1; // -1 for a folder title row
    std::string trackId;          // empty for a folder title row
    std::string laneId;           // take rows
    std::string groupId;          // take rows
    std::string passId;           // take rows
    std::string label;
    bool livePass = false;
    std::int32_t passIndex = 0; // live-pass rows: zero-based pass number
    std::string folderId;       // folder title rows
    std::int32_t depth = 0;     // in the folder tree; live-pass rows are always 0

    bool operator==(const RecordingTimelineRow&) const = default;

    [[nodiscard]] bool isFolderRow() const noexcept { return !folderId.empty(); }
    [[nodiscard]] bool isTakeRow() const noexcept { return !laneId.empty(); }
    [[nodiscard]] bool isTrackRow() const noexcept { return folderId.empty() && laneId.empty() && !livePass; }
};

// The name the track list's code knew the row by.
using TimelineRowInfo = RecordingTimelineRow;

// The rows with their vertical geometry: row i spans y = 28 + i × rowHeight up to the next row;
// y below 28 is the ruler band.
struct TimelineRowLayout
{
    std::int32_t rowHeight = minimumTimelineRowHeight;
    std::vector<RecordingTimelineRow> rows;

    // The index of the track's own row, or -1 (a track inside a collapsed folder has none).
    [[nodiscard]] int rowOfTrack(int trackIndex) const noexcept;
    // The top y of the track's own row, or -1.
    [[nodiscard]] int rowY(int trackIndex) const noexcept;
    [[nodiscard]] int rowTop(int trackIndex) const noexcept { return rowY(trackIndex); }
    // The track index of the row under y, or -1 above the rows, past the last one, on a folder row
    // and, with trackRowsOnly, on any row that is not a track's own row.
    [[nodiscard]] int trackIndexAt(int y, bool trackRowsOnly) const noexcept;
    [[nodiscard]] int trackAtY(int y, bool trackRowsOnly) const noexcept
    {
        return trackIndexAt(y, trackRowsOnly);
    }
};

// The rows of the song: the folder tree flattened (collapsed folders show only their title; no
// state, or one that no longer fits the song, shows every track at the root in track order),
// and under each track whose id is expanded its take lanes from the Recording State, in lane
// order. The height is raised to 48 when less is asked for.
[[nodiscard]] TimelineRowLayout timelineRowLayout(const Song& song, const RecordingState* takeChoices,
                                                  const std::set<std::string>& expandedTakeTracks,
                                                  int rowHeight, const TrackFolderState* folders);

// The same from an already flattened folder tree; a folder the state does not know is titled
// "Folder".
[[nodiscard]] TimelineRowLayout timelineRowLayoutOf(const Song& song, const RecordingState* takeChoices,
                                                    const std::set<std::string>& expandedTakeTracks,
                                                    int rowHeight, const TrackFolderState& folders,
                                                    const std::vector<TrackFolderRow>& flattened);

} // namespace quillvane::desktop
