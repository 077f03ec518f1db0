#include "workspace/core/Workspace.h"

#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/TempoGraph.h"
#include "workspace/timeline/Timeline.h"

namespace quillvane::desktop
{

void Workspace::timelineVisibleAreaMoved(int top)
{
    // A ruler drag measured its ticks in the view that just moved away.
    if (loopRuler != nullptr)
    {
        loopRuler->cancelGesture();
        loopRuler->repaint();
    }
    if (tempoGraph != nullptr)
        tempoGraph->repaint();
    if (auto* listViewport = trackList.getViewport();
        listViewport != nullptr && listViewport->getViewPositionY() != top)
        listViewport->setViewPosition(listViewport->getViewPositionX(), top);
    if (timeline != nullptr)
        timeline->syncTakeControls();
}

} // namespace quillvane::desktop
