#include "workspace/core/Workspace.h"

#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TrackRow.h"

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

// A track's own row gets a header (kept and re-synchronised when the list asks again); folder and
// take rows have none yet.
juce::Component* Workspace::refreshComponentForRow(int row, bool, juce::Component* existing)
{
    std::unique_ptr<juce::Component> component(existing);
    if (timeline == nullptr || !timeline->rowLayoutValid() || row < 0 || row >= getNumRows())
        return nullptr;
    const TimelineRowInfo& info = timeline->rowLayout.rows[static_cast<std::size_t>(row)];
    const auto& tracks = documentSession.song().tracks;
    if (!info.isTrackRow() || info.trackIndex < 0 ||
        static_cast<std::size_t>(info.trackIndex) >= tracks.size())
        return nullptr;
    auto* header = dynamic_cast<TrackRow*>(component.get());
    if (header == nullptr)
    {
        component = std::make_unique<TrackRow>(*this);
        header = static_cast<TrackRow*>(component.get());
    }
    header->sync(info.trackIndex, tracks[static_cast<std::size_t>(info.trackIndex)]);
    return component.release();
}

void Workspace::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    if (timeline == nullptr || !timeline->rowLayoutValid() || row < 0 || row >= getNumRows())
        return;
    const TimelineRowInfo info = timeline->rowLayout.rows[static_cast<std::size_t>(row)];
    const bool rightClick = event.mods.isRightButtonDown();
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
