// Ctrl + wheel zooms the arrangement around the pointer: the zoom slider takes the new value (it
// keeps it in range and on its steps), the Workspace lays itself out with the new scale, and the
// viewport scrolls so that the tick that was under the pointer is under it again.

#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

namespace quillvane::desktop
{

void Workspace::Timeline::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (!(event.mods.isCtrlDown() || event.mods.isCommandDown()))
    {
        juce::Component::mouseWheelMove(event, wheel);
        return;
    }
    if (wheel.deltaY == 0.0f)
        return;
    zoomAround(static_cast<int>(event.position.x), wheel.deltaY > 0.0f);
}

void Workspace::Timeline::zoomAround(int pointerX, bool zoomIn)
{
    if (!(pixelsPerTick > 0.0f))
        return;
    auto& viewport = owner.timelineViewport;
    const int viewLeft = viewport.getViewPositionX();
    // In double: the anchor must not drift by whole ticks late in a long song.
    const double pointerTick = static_cast<double>(pointerX) / static_cast<double>(pixelsPerTick);

    const double before = owner.zoomSlider.getValue();
    owner.zoomSlider.setValue(before * (zoomIn ? 1.2 : 1.0 / 1.2), juce::sendNotificationSync);
    if (owner.zoomSlider.getValue() == before)
        return;
    // A ruler drag measured its ticks at the old scale; the layout sets the new one.
    owner.loopRuler->cancelGesture();
    owner.resized();

    const int anchorX = static_cast<int>(pointerTick * static_cast<double>(pixelsPerTick));
    viewport.setViewPosition(anchorX - (pointerX - viewLeft), viewport.getViewPositionY());
}

} // namespace quillvane::desktop
