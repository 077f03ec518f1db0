/*
 * The Workspace serves as the track list box's model. Rows come from the timeline's row layout,
 * and a click routes to the folder menu, take selection or track selection by row kind. Scrolling
 * the list moves the timeline viewport to the same vertical position.
 */
#include "workspace/core/Workspace.h"

#include "workspace/timeline/Timeline.h"

#include <cstddef>

namespace quillvane::desktop
{

int Workspace::getNumRows()
{
    // No timeline or an invalid row layout gives zero rows, so the list box never asks for a row
    // the layout lacks.
    return timeline != nullptr && timeline->rowLayoutValid() ? timeline->rowCount() : 0;
}

// The rows are components of their own; nothing is painted beneath them.
void Workspace::paintListBoxItem(int, juce::Graphics&, int, int, bool) {}

void Workspace::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    // The bounds check makes the index into rowLayout.rows below always valid.
    if (timeline == nullptr || !timeline->rowLayoutValid() || row < 0 || row >= getNumRows())
        return;
    const TimelineRowInfo info = timeline->rowLayout.rows[static_cast<std::size_t>(row)];
    const bool rightClick = event.mods.isRightButtonDown();
    // On folder rows only a right click does anything: it opens that folder's menu.
    if (!info.folderId.empty())
    {
        if (rightClick)
            showTrackFolderMenu(info.folderId);
        return;
    }
    if (info.livePass)
        return;
    if (info.isTakeRow())
    {
        timeline->selectTake(info.laneId, timeline->rowContext);
        return;
    }
    // Selection happens before the menu, so showTrackMenu, which takes no row, opens with the
    // clicked track selected.
    selectTrack(info.trackIndex);
    if (rightClick)
        showTrackMenu();
}

void Workspace::backgroundClicked(const juce::MouseEvent&) {}

void Workspace::listWasScrolled()
{
    const auto* listViewport = trackList.getViewport();
    if (listViewport == nullptr)
        return;
    // Only the vertical position is copied; the timeline keeps its own horizontal scroll.
    const int y = listViewport->getViewPositionY();
    if (y != timelineViewport.getViewPositionY())
        timelineViewport.setViewPosition(timelineViewport.getViewPositionX(), y);
    timeline->syncTakeControls();
}

} // namespace quillvane::desktop
