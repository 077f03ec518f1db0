// The selected track's automation drawn over its row: the chosen lane of the Automation panel in
// compact form, under a heading that names the lane and its selected point. The panel owns the
// lane, its selection and the point being dragged, so both views always show the same curve.

#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/AutomationLane.h"
#include "document/model/Song.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillvane::desktop
{

// Lays the selected lane's plot out inside the overlay rectangle and paints the overlay.
// automationPlotGeometry turns the overlay's pixel span into a tick window clamped to the
// arrangement, and takes its value span from the lane target's range. paintAutomationOverlay fills
// the panel, writes the heading and passes that geometry to the editor's paintLane. Both functions
// read the lane from owner.automationEditor on each call, so the overlay holds no lane state of
// its own. With no lane, an empty overlay or a zoom that is not positive, the geometry falls back
// to endTick 1 and maximum 1.0.
AutomationPlotGeometry Workspace::Timeline::automationPlotGeometry() const
{
    // The fallback's endTick of 1 and maximum of 1.0 keep its tick span and its value ceiling
    // above zero.
    AutomationPlotGeometry none;
    none.endTick = 1;
    none.maximum = 1.0;
    const juce::Rectangle<float> overlay = automationOverlayBounds();
    const AutomationLane* lane =
        owner.automationEditor != nullptr ? owner.automationEditor->selectedLane() : nullptr;
    // Writing the zoom test as !(pixelsPerTick > 0) also rejects NaN.
    if (lane == nullptr || overlay.isEmpty() || !(pixelsPerTick > 0.0f))
        return none;

    const double scale = static_cast<double>(pixelsPerTick);
    const std::int64_t end = arrangementEndTick(owner.documentSession.song());
    // Example: overlay x 300 px at 0.5 px/tick gives first = floor(600) = 600, clamped to [0,
    // end]; last is clamped to [first, end], so the width never goes negative.
    const auto first = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor(static_cast<double>(overlay.getX()) / scale)), 0, end);
    const auto last = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::ceil(static_cast<double>(overlay.getRight()) / scale)), first, end);
    // The top 20 px are left for the heading band that paintAutomationOverlay draws. Example:
    // overlay y 100, height 80 gives top 120, plot y 122 and height 180 - 120 - 4 = 56, leaving 2
    // px above and below.
    const float top = overlay.getY() + 20.0f;
    const float height = std::max(std::max(overlay.getBottom() - top, 0.0f) - 4.0f, 0.0f);
    const AutomationRange range = automationTargetRange(lane->target);

    AutomationPlotGeometry geometry;
    // x is rebuilt from the floored tick, so it can sit up to one tick's width left of the overlay
    // edge.
    geometry.x = static_cast<float>(static_cast<double>(first) * scale);
    geometry.y = top + 2.0f;
    geometry.width = static_cast<float>(static_cast<double>(last - first) * scale);
    geometry.height = height;
    geometry.startTick = first;
    geometry.endTick = last;
    geometry.minimum = range.min;
    geometry.maximum = range.max;
    return geometry;
}

void Workspace::Timeline::paintAutomationOverlay(juce::Graphics& g, juce::Rectangle<int> clip)
{
    const juce::Rectangle<float> overlay = automationOverlayBounds();
    // Nothing is drawn when the overlay misses this repaint's clip or there is no editor.
    if (overlay.isEmpty() || !overlay.intersects(clip.toFloat()) || owner.automationEditor == nullptr)
        return;
    const AutomationEditor& editor = *owner.automationEditor;
    const AutomationLane* lane = editor.selectedLane();

    // The panel fill hides the clips of the row underneath.
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRect(overlay);

    juce::String heading = "Automation | " + editor.laneSummary();
    if (lane == nullptr)
        heading << juce::String::fromUTF8(" \xe2\x80\x94 click to add a lane");
    // A lane whose target no longer exists in the song gets the warning colour for its heading.
    const bool targetGone = lane != nullptr && !owner.documentSession.song().automationTargetExists(*lane);
    g.setColour(opaquePaletteColour(targetGone ? palette::warning : palette::text));
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    // The heading sits in the same 20 px band that automationPlotGeometry skips, and its width is
    // floored at zero for narrow overlays.
    g.drawText(heading,
               juce::Rectangle<float>(overlay.getX() + 5.0f, overlay.getY(),
                                      std::max(overlay.getWidth() - 10.0f, 0.0f), 20.0f),
               juce::Justification::centredLeft, true);

    if (lane != nullptr)
        editor.paintLane(g, automationPlotGeometry(), true);
}

} // namespace quillvane::desktop
