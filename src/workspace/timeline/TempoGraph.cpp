/*
 * Draws the song's tempo curve and points in a lane that shares the timeline's scale and
 * horizontal scroll, and edits those points with the mouse. A press finds a point through
 * tempoPointNear. A drag only moves dragTick and dragBpm for painting, and the release sends one
 * edit to editOnWorker; a right-click removes a point and a double-click adds one at once. The
 * press records the document's edit context and a ViewSnapshot, and the drag and the release both
 * check them through gestureCurrent, so a gesture whose document or view changed ends without an
 * edit. Every edit needs editingAllowed and the tempo-map mode.
 */
#include "workspace/timeline/TempoGraph.h"

#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"
#include "shell/PaletteColours.h"

#include <cmath>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// The lane keeps its dark face in every appearance, like the timeline it sits under.
constexpr juce::uint32 laneBackground = 0xFF212123;
constexpr float pointDiameter = 6.0f;

// Maps the chooser's selected id to a curve: 2 is linear, 3 is smooth, and any other id, including
// no selection, falls back to step.
TempoCurve chosenCurve(const juce::ComboBox& chooser)
{
    const int id = chooser.getSelectedId();
    if (id == 2)
        return TempoCurve::linear;
    if (id == 3)
        return TempoCurve::smooth;
    return TempoCurve::step;
}

} // namespace

Workspace::TempoGraph::TempoGraph(Workspace& owner)
    : workspace(owner)
{
    setName("Tempo map. Double-click to add a point, drag to edit, right-click to remove.");
}

double Workspace::TempoGraph::pixelsPerTick() const
{
    // Without a timeline the scale is 0, which paint takes as the sign to skip the curve and the
    // points.
    return workspace.timeline != nullptr ? static_cast<double>(workspace.timeline->pixelsPerTick) : 0.0;
}

double Workspace::TempoGraph::scroll() const
{
    return static_cast<double>(workspace.timelineViewport.getViewPositionX());
}

TempoRange Workspace::TempoGraph::visibleTempoRange() const
{
    return desktop::visibleTempoRange(workspace.documentSession.song().tempos);
}

std::int64_t Workspace::TempoGraph::pointerTick(float x) const
{
    return tempoLaneTickAt(static_cast<double>(x), scroll(), pixelsPerTick(), workspace.snapTicks,
                           arrangementEndTick(workspace.documentSession.song()));
}

double Workspace::TempoGraph::pointerTempo(float y) const
{
    return tempoAtLaneY(static_cast<double>(y), static_cast<double>(getHeight()), visibleTempoRange());
}

Workspace::TempoGraph::ViewSnapshot Workspace::TempoGraph::currentView() const
{
    // Captures everything the drag's pixel-to-tick mapping depends on, plus the tool, so a change
    // in any of them makes this unequal to pressView.
    return { workspace.timeline != nullptr ? workspace.timeline->pixelsPerTick : 0.0f, workspace.barsVisible,
             workspace.zoomSlider.getValue(), workspace.timelineTool };
}

bool Workspace::TempoGraph::gestureCurrent() const
{
    // True only while a press stored a context, that context is still current in the session, and
    // the view equals the one taken at the press.
    return gestureContext.has_value() && workspace.documentSession.isCurrent(*gestureContext) &&
           currentView() == pressView;
}

void Workspace::TempoGraph::endGesture()
{
    dragging = false;
    gestureContext.reset();
    repaint();
}

void Workspace::TempoGraph::mouseDown(const juce::MouseEvent& event)
{
    // An earlier gesture is dropped first, so a press refused below leaves nothing for mouseDrag
    // or mouseUp to act on.
    dragging = false;
    gestureContext.reset();
    const Song& song = workspace.documentSession.song();
    if (!workspace.editingAllowed() || song.tempoMode != TempoMode::tempoMap)
        return;

    // hitIndex indexes song.tempos as it stood at the press; paint compares it with its loop index
    // to find the point being moved.
    hitIndex = tempoPointNear(song.tempos, static_cast<double>(event.position.x), scroll(), pixelsPerTick());
    if (hitIndex < 0)
        return;
    const TempoPoint grabbed = song.tempos[static_cast<std::size_t>(hitIndex)];
    dragTick = grabbed.tick;
    dragBpm = grabbed.bpm;

    if (event.mods.isRightButtonDown())
    {
        // Cleared so paint draws no point at a drag position; the removal goes by tick, so every
        // point at that tick is removed.
        hitIndex = -1;
        const std::int64_t tick = grabbed.tick;
        workspace.editOnWorker("Removing tempo point",
                               [tick](Song& copy) { removeTempoPointsAt(copy, tick); });
        return;
    }
    dragging = true;
    // Context and view are recorded only for a real drag, so mouseUp can refuse a commit made
    // against another document or view.
    gestureContext = workspace.documentSession.captureEditContext({}, false);
    pressPoint = grabbed;
    pressView = currentView();
}

void Workspace::TempoGraph::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragging)
        return;
    // A stale gesture ends here rather than at release, so the drawn point returns to its place at
    // once.
    if (!gestureCurrent())
    {
        endGesture();
        return;
    }
    // Only the preview moves; the song stays untouched until mouseUp.
    dragTick = pointerTick(event.position.x);
    dragBpm = pointerTempo(event.position.y);
    repaint();
}

void Workspace::TempoGraph::mouseUp(const juce::MouseEvent&)
{
    // exchange clears dragging before the checks, so a second release cannot commit again.
    const bool wasDragging = std::exchange(dragging, false);
    // Editing permission is checked again at release, not only at the press.
    const bool current = wasDragging && gestureCurrent() && workspace.editingAllowed();
    gestureContext.reset();
    // A point released where it was grabbed keeps its ramp: nothing to commit.
    if (current && (dragTick != pressPoint.tick || dragBpm != pressPoint.bpm))
    {
        // The values are copied into the lambda because it runs later on a song copy, after these
        // fields may have moved on.
        const TempoPoint grabbed = pressPoint;
        const std::int64_t tick = dragTick;
        const double bpm = dragBpm;
        workspace.editOnWorker("Editing tempo point", [grabbed, tick, bpm](Song& copy)
                               { moveTempoPoint(copy, grabbed, tick, bpm); });
    }
    repaint();
}

void Workspace::TempoGraph::mouseDoubleClick(const juce::MouseEvent& event)
{
    dragging = false;
    gestureContext.reset();
    if (!workspace.editingAllowed() || workspace.documentSession.song().tempoMode != TempoMode::tempoMap)
        return;
    const std::int64_t tick = pointerTick(event.position.x);
    const double bpm = pointerTempo(event.position.y);
    // A new point takes its curve from the chooser, while a dragged point keeps its own curve.
    const TempoCurve curve = chosenCurve(workspace.tempoCurveChooser);
    workspace.editOnWorker("Adding tempo point",
                           [tick, bpm, curve](Song& copy) { addTempoPoint(copy, tick, bpm, curve); });
}

void Workspace::TempoGraph::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(laneBackground));
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    if (width <= 0.0f || height <= 0.0f)
        return;

    g.setColour(desktopSubtleOutline);
    // Three guides split the lane into quarters, for example at y 15, 30 and 45 in a 60-pixel
    // lane.
    for (int i = 1; i <= 3; ++i)
        g.drawHorizontalLine(static_cast<int>(height * static_cast<float>(i) / 4.0f), 0.0f, width);

    const Song& song = workspace.documentSession.song();
    const TempoRange range = visibleTempoRange();
    const double perTick = pixelsPerTick();
    const double left = scroll();
    if (perTick > 0.0)
    {
        juce::Path curve;
        // Sampled every 3 pixels: each x becomes a tick through scroll and scale, e.g. scroll 100
        // at 0.5 px per tick puts x 6 at tick 212, and ticks left of 0 read tick 0.
        for (int x = 0; x < getWidth(); x += 3)
        {
            const double tick = std::floor((static_cast<double>(x) + left) / perTick);
            const double bpm = song.bpmAtTick(static_cast<std::int64_t>(std::max(tick, 0.0)));
            const auto y = static_cast<float>(tempoLaneY(bpm, height, range));
            if (x == 0)
                curve.startNewSubPath(0.0f, y);
            else
                curve.lineTo(static_cast<float>(x), y);
        }
        g.setColour(desktopAccentColour);
        g.strokePath(curve, juce::PathStrokeType(1.5f));

        for (std::size_t i = 0; i < song.tempos.size(); ++i)
        {
            // The dragged point is drawn at its preview tick and tempo while the curve still
            // follows the song's unchanged points.
            const bool moving = dragging && static_cast<int>(i) == hitIndex;
            const double tick =
                moving ? static_cast<double>(dragTick) : static_cast<double>(song.tempos[i].tick);
            const double bpm = moving ? dragBpm : song.tempos[i].bpm;
            const auto centre = juce::Point<float>(static_cast<float>(tick * perTick - left),
                                                   static_cast<float>(tempoLaneY(bpm, height, range)));
            g.setColour(desktopTextColour);
            g.fillEllipse(juce::Rectangle<float>(pointDiameter, pointDiameter).withCentre(centre));
        }
    }

    // The label gives the top of the lane's range, rounded; it switches to the accent colour when
    // the song has no points or the lane has no scale.
    g.setColour(song.tempos.empty() || perTick <= 0.0 ? desktopAccentColour : desktopTextColour);
    g.setFont(juce::Font(9.0f));
    g.drawText(juce::String(juce::roundToInt(range.high)) + " BPM", juce::Rectangle<int>(5, 1, 80, 14),
               juce::Justification::centredLeft, false);
}

} // namespace quillvane::desktop
