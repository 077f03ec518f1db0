/*
 * Passes drags and double-clicks on a resize bar to the owner's callbacks. Cursor, tooltip and
 * name are set by orientation, and it paints a centred grip over a fill that changes while hovered
 * or dragged.
 */
#include "workspace/dock/WorkspaceDivider.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

namespace quillvane::desktop
{

WorkspaceDivider::WorkspaceDivider(bool isVertical)
    : vertical(isVertical)
{
    setMouseCursor(vertical ? juce::MouseCursor::LeftRightResizeCursor
                            : juce::MouseCursor::UpDownResizeCursor);
    setTooltip(vertical ? "Drag to resize the browser. Double-click to reset its width."
                        : "Drag up or down to resize the timeline and editor. Double-click for equal space.");
    setName(vertical ? "Browser divider" : "Timeline and editor divider");
    // Repaints on hover and drag so paint can switch to the hovered colour.
    setRepaintsOnMouseActivity(true);
}

void WorkspaceDivider::mouseDrag(const juce::MouseEvent& event)
{
    // Screen coordinates stay meaningful while the divider moves with each resize the drag causes.
    if (onDrag)
        onDrag(event.getScreenPosition());
}

void WorkspaceDivider::mouseDoubleClick(const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void WorkspaceDivider::paint(juce::Graphics& g)
{
    const bool active = isMouseOverOrDragging();
    g.fillAll(opaquePaletteColour(active ? palette::hoveredSurface : palette::raisedSurface));
    const int cx = getWidth() / 2;
    const int cy = getHeight() / 2;
    // The grip is 2 by 44 on a vertical bar and 56 by 2 on a horizontal one, centred: an 8 by 400
    // bar gets it at x = 3, y = 178.
    const auto grip =
        vertical
            ? juce::Rectangle<float>(static_cast<float>(cx - 1), static_cast<float>(cy - 22), 2.0f, 44.0f)
            : juce::Rectangle<float>(static_cast<float>(cx - 28), static_cast<float>(cy - 1), 56.0f, 2.0f);
    g.setColour(opaquePaletteColour(palette::secondaryText));
    g.fillRoundedRectangle(grip, 1.0f);
}

} // namespace quillvane::desktop
