#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

#include <string>
#include <vector>

namespace quillvane::desktop
{

// One row of the timeline, as the track list shows it: a track's own row, one of its take lanes
// (take id set) or a folder (folder id set).
struct TimelineRowInfo
{
    int trackIndex = -1;
    std::string takeId;
    std::string folderId;
    bool inactive = false;
};

// The arrangement lanes. Until the editor arrives it has no rows, so its row layout is never
// valid and the track list stays empty; nothing is dragged and nothing is selected.
class Workspace::Timeline : public PlaceholderPanel
{
public:
    explicit Timeline(Workspace& workspace)
        : PlaceholderPanel("Timeline")
        , owner(workspace)
    {
    }

    float pixelsPerTick = 0.0f;
    int rowHeight = 48;
    bool automationVisible = false;
    // An automation point is being dragged in a track's automation lane.
    bool automationPointDrag = false;
    std::vector<TimelineRowInfo> rows;
    // The edit context the rows were built under.
    EditContext rowContext;

    // Built, and the edit context the rows were built under is still current.
    [[nodiscard]] bool rowLayoutValid() const noexcept { return false; }
    [[nodiscard]] bool isDragInProgress() const noexcept { return false; }
    [[nodiscard]] int rowCount() const noexcept { return static_cast<int>(rows.size()); }

    void rebuildRows() {}
    [[nodiscard]] int rowOfTrack(const std::string&) const noexcept { return -1; }
    void selectTake(const std::string&, const EditContext&) {}
    void syncTakeControls() {}
    void toggleTakesCollapsed(const std::string&, const EditContext&) {}
    void performTakeAction() {}

    // Drops every gesture in progress (a new tool was chosen); an automation point drag also
    // ends the automation editor's point selection.
    void abandonGestures();
    // The A key (-1) and a row's automation button (its track index): another track's row
    // selects that track and shows automation; the selected track's row, or -1, flips it.
    void toggleAutomation(int trackIndex);

private:
    Workspace& owner;
};

// Whether the keyboard focus lies in a track header row of the timeline; there are none until the
// timeline's rows arrive.
[[nodiscard]] bool focusInTrackHeader(const Workspace& workspace);

} // namespace quillvane::desktop
