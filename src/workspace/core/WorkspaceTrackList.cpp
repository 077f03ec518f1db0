#include "workspace/core/Workspace.h"

#include "workspace/timeline/Timeline.h"

#include <cstddef>
#include <memory>

namespace quillvane::desktop
{

int Workspace::getNumRows()
{
    return timeline != nullptr && timeline->rowLayoutValid() ? timeline->rowCount() : 0;
}

// The rows are components of their own; nothing is painted beneath them.
void Workspace::paintListBoxItem(int, juce::Graphics&, int, int, bool) {}

juce::Component* Workspace::refreshComponentForRow(int, bool, juce::Component* existing)
{
    const std::unique_ptr<juce::Component> discarded(existing);
    return nullptr;
}

void Workspace::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    if (timeline == nullptr || !timeline->rowLayoutValid() || row < 0 || row >= getNumRows())
        return;
    const TimelineRowInfo info = timeline->rows[static_cast<std::size_t>(row)];
    const bool rightClick = event.mods.isRightButtonDown();
    if (!info.folderId.empty())
    {
        if (rightClick)
            showTrackFolderMenu(info.folderId);
        return;
    }
    if (info.inactive)
        return;
    if (!info.takeId.empty())
    {
        timeline->selectTake(info.takeId, timeline->rowContext);
        return;
    }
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
    const int y = listViewport->getViewPositionY();
    if (y != timelineViewport.getViewPositionY())
        timelineViewport.setViewPosition(timelineViewport.getViewPositionX(), y);
    timeline->syncTakeControls();
}

} // namespace quillvane::desktop
