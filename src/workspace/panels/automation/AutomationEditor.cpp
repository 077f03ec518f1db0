/*
 * Edits the automation lanes of the selected track. A chooser picks the lane; mouse gestures on
 * the plot add, drag and remove points in a working copy of that lane's points, and each finished
 * gesture replaces the lane's points in one edit. At mouse-down a gesture captures an edit context
 * and the lane revision; dragging and committing check both and throw the work away if the
 * document moved on, and automationPointsEdit checks the context again when the edit runs.
 * refreshLanes rebuilds the chooser, picks the lane again and reloads the working copy unless a
 * point is held. paintLane paints that same working copy for another view.
 */
#include "workspace/panels/automation/AutomationEditor.h"

#include "workspace/panels/SidePanelLayout.h"
#include "workspace/panels/automation/AutomationLanePaint.h"
#include "workspace/timeline/Timeline.h"

#include "document/mixer/AutomationEdits.h"
#include "document/model/Song.h"
#include "document/session/StaleEdit.h"
#include "shell/PaletteColours.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Pixel distance within which a mouse-down grabs an existing point instead of adding a new one.
constexpr float hitRadius = 10.0f;

// The lane chooser's name of a lane kind.
juce::String kindName(AutomationTarget target)
{
    switch (target)
    {
        case AutomationTarget::volume:
            return "Volume";
        case AutomationTarget::pan:
            return "Pan";
        case AutomationTarget::sendLevel:
            return "Send";
        case AutomationTarget::pluginParameter:
            return "Plug-in parameter";
        case AutomationTarget::midiController:
            return "MIDI CC";
        case AutomationTarget::pitchBend:
            return "Pitch bend";
    }
    // Reached only for a value outside the listed kinds.
    return "Automation";
}

// The kind a new lane gets from the target chooser's item.
AutomationTarget targetOfItem(int itemId)
{
    // Item ids follow the order of the four names added in the constructor, so "Modulation (CC 1)"
    // is item 3; an unknown id falls back to volume.
    switch (itemId)
    {
        case 2:
            return AutomationTarget::pan;
        case 3:
            return AutomationTarget::midiController;
        case 4:
            return AutomationTarget::pitchBend;
        default:
            return AutomationTarget::volume;
    }
}

AutomationCurve curveOfItem(int itemId)
{
    // Item ids follow the curve chooser's order; beginPointGesture turns a curve back into an item
    // id as its enum value plus one, so both must stay in step.
    switch (itemId)
    {
        case 2:
            return AutomationCurve::hold;
        case 3:
            return AutomationCurve::smooth;
        default:
            return AutomationCurve::linear;
    }
}

// The lanes of the track in song order; none without a track.
std::vector<const AutomationLane*> lanesOf(const Song& song, const Track* track)
{
    // Chooser item i + 1 is lanes[i]; the pointers point into the song and last only until the
    // song changes.
    std::vector<const AutomationLane*> lanes;
    if (track == nullptr)
        return lanes;
    for (const AutomationLane& lane : song.automationLanes)
        if (lane.targetId == track->id)
            lanes.push_back(&lane);
    return lanes;
}

std::optional<AutomationRange> rangeOf(const AutomationLane& lane)
{
    // A lane whose target has no range gets an empty optional, and panelGeometry then returns an
    // empty geometry for it.
    try
    {
        return automationTargetRange(lane.target);
    }
    catch (const std::invalid_argument&)
    {
        return std::nullopt;
    }
}

bool hasPointAt(const std::vector<AutomationPoint>& points, std::int64_t tick)
{
    return std::any_of(points.begin(), points.end(),
                       [tick](const AutomationPoint& p) { return p.tick == tick; });
}

} // namespace

std::function<void(Song&)> automationPointsEdit(const DocumentSession& session, EditContext context,
                                                std::string laneId, std::uint64_t revision,
                                                std::vector<AutomationPoint> points)
{
    // The session is captured by reference, so it must outlive the edit; the freshness check
    // happens when the edit runs, not when the edit is built.
    return [&session, context = std::move(context), laneId = std::move(laneId), revision,
            points = std::move(points)](Song& song)
    {
        if (!session.isCurrent(context))
            throw StaleEdit("Automation changed while the gesture was being edited.");
        replaceAutomationPoints(song, laneId, revision, points);
    };
}

Workspace::AutomationEditor::AutomationEditor(Workspace& owner)
    : workspace(owner)
{
    for (juce::Component* child : std::array<juce::Component*, 6> {
             &laneChooser, &targetChooser, &curveChooser, &addButton, &deleteButton, &readToggle })
        addAndMakeVisible(child);

    laneChooser.setName("Automation lane");
    targetChooser.setName("New automation target");
    curveChooser.setName("Automation curve");
    laneChooser.setTooltip("Choose an automation lane on the selected track");
    targetChooser.setTooltip("Choose the target for a new automation lane, then click + Lane");
    curveChooser.setTooltip("Curve after the selected point; also used for new points");
    addButton.setTooltip("Create an automation lane for the selected target");
    deleteButton.setTooltip("Remove the selected automation lane; Undo restores it");
    readToggle.setTooltip("Enable or disable reading this automation lane during playback");

    targetChooser.addItemList({ "Volume", "Pan", "Modulation (CC 1)", "Pitch bend" }, 1);
    targetChooser.setSelectedId(1, juce::dontSendNotification);
    curveChooser.addItemList({ "Linear", "Hold", "Smooth" }, 1);
    curveChooser.setSelectedId(1, juce::dontSendNotification);

    laneChooser.onChange = [this]
    {
        const auto lanes = lanesOf(workspace.documentSession.song(), workspace.selectedTrack());
        const int item = laneChooser.getSelectedId();
        // Items are 1-based positions in lanesOf; an id outside them gives an empty lane id, which
        // refreshLanes replaces with the first lane.
        selectedLaneId = item >= 1 && item <= static_cast<int>(lanes.size())
                             ? lanes[static_cast<std::size_t>(item - 1)]->id
                             : std::string();
        refreshLanes();
    };
    curveChooser.onChange = [this] { curveChosen(); };
    addButton.onClick = [this] { addLane(); };
    deleteButton.onClick = [this] { deleteLane(); };
    readToggle.onClick = [this] { readToggled(); };

    deleteButton.setEnabled(false);
    readToggle.setEnabled(false);
}

const AutomationLane* Workspace::AutomationEditor::selectedLane() const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr)
        return nullptr;
    for (const AutomationLane& lane : workspace.documentSession.song().automationLanes)
        if (lane.targetId == track->id && lane.id == selectedLaneId)
            return &lane;
    return nullptr;
}

void Workspace::AutomationEditor::refreshLanes()
{
    // Counts every rebuild, including the ones that gestures and commits trigger.
    ++syncs;
    const Song& song = workspace.documentSession.song();
    const auto lanes = lanesOf(song, workspace.selectedTrack());

    laneChooser.clear(juce::dontSendNotification);
    int chosenItem = 0;
    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        const int item = static_cast<int>(i) + 1;
        laneChooser.addItem(
            kindName(lanes[i]->target) + " " + juce::String::fromUTF8(lanes[i]->parameterId.c_str()), item);
        if (lanes[i]->id == selectedLaneId)
            chosenItem = item;
    }
    // If the remembered lane is no longer on this track, the first lane is taken, or none when the
    // track has no lanes.
    if (chosenItem == 0)
    {
        selectedLaneId = lanes.empty() ? std::string() : lanes.front()->id;
        chosenItem = lanes.empty() ? 0 : 1;
    }
    laneChooser.setSelectedId(chosenItem, juce::dontSendNotification);

    // Switching lanes, or a gesture whose edit context went stale, drops the held point and the
    // point selection.
    if (selectedLaneId != shownLaneId ||
        (gestureContext.has_value() && !workspace.documentSession.isCurrent(*gestureContext)))
    {
        gesturePoint = -1;
        hasSelectedPoint = false;
        gestureContext.reset();
        dragging = false;
        shownLaneId = selectedLaneId;
    }

    if (const AutomationLane* lane = selectedLane())
    {
        readToggle.setToggleState(lane->readMode == AutomationReadMode::read, juce::dontSendNotification);
        // The working copy is reloaded from the song only while no point is held, so a refresh
        // during a drag keeps the dragged position.
        if (gesturePoint < 0)
            editedPoints = lane->points;
        // The selection survives only while some point still sits at the selected tick.
        hasSelectedPoint = hasSelectedPoint && hasPointAt(editedPoints, selectedPointTick);
    }
    else
    {
        editedPoints.clear();
        gesturePoint = -1;
        hasSelectedPoint = false;
        readToggle.setToggleState(false, juce::dontSendNotification);
    }
    const bool laneChosen = selectedLane() != nullptr;
    deleteButton.setEnabled(laneChosen);
    readToggle.setEnabled(laneChosen);
    repaintViews();
}

void Workspace::AutomationEditor::resetPointSelection()
{
    // Cancelling reloads the points through refreshLanes; the selection flag itself is cleared by
    // the caller or by that refresh.
    cancelGesture();
}

void Workspace::AutomationEditor::cancelGesture()
{
    gesturePoint = -1;
    gestureContext.reset();
    dragging = false;
    refreshLanes();
}

void Workspace::AutomationEditor::beginPointGesture(juce::Point<float> position, bool remove,
                                                    const AutomationPlotGeometry& geometry)
{
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr || !workspace.editingAllowed())
        return;
    if (!geometry.usable() || !geometry.contains(position.x, position.y))
        return;

    // Each gesture starts again from the lane's saved points, not from leftovers of the last one.
    editedPoints = lane->points;
    int hit = -1;
    double nearest = hitRadius;
    // Picks the nearest point closer than hitRadius: points 4 px and 7 px from the click pick the
    // 4 px one; none within 10 px means no hit.
    for (std::size_t i = 0; i < editedPoints.size(); ++i)
    {
        const double dx = geometry.xAt(static_cast<double>(editedPoints[i].tick)) - position.x;
        const double dy = geometry.yAt(editedPoints[i].value) - position.y;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (distance < nearest)
        {
            nearest = distance;
            hit = static_cast<int>(i);
        }
    }
    gesturePoint = hit;
    gestureContext = workspace.documentSession.captureEditContext({}, false);
    gestureRevision = lane->revision;
    // The geometry is frozen for the whole gesture so every drag maps pixels the same way; resized
    // cancels the gesture rather than mixing two mappings.
    gestureGeometry = geometry;
    dragging = true;

    if (remove)
    {
        if (hit < 0)
        {
            // A right-click beside every point clears the selection.
            hasSelectedPoint = false;
            resetPointSelection();
            return;
        }
        // A right-click on a point removes it and commits at once; gesturePoint is cleared first
        // so commit does no tick merging.
        editedPoints.erase(editedPoints.begin() + hit);
        gesturePoint = -1;
        hasSelectedPoint = false;
        commit();
        return;
    }
    if (hit < 0)
    {
        // A left-click away from every point adds one at the snapped tick with the chosen curve
        // and holds it; it is written only on mouse-up.
        AutomationPoint point;
        point.tick = geometry.tickAt(position.x, workspace.snapTicks);
        point.value = geometry.valueAt(position.y);
        point.curve = curveOfItem(curveChooser.getSelectedId());
        editedPoints.push_back(point);
        gesturePoint = static_cast<int>(editedPoints.size()) - 1;
    }
    const AutomationPoint& grabbed = editedPoints[static_cast<std::size_t>(gesturePoint)];
    selectedPointTick = grabbed.tick;
    hasSelectedPoint = true;
    // The curve chooser shows the held point's curve without firing curveChosen.
    curveChooser.setSelectedId(static_cast<int>(grabbed.curve) + 1, juce::dontSendNotification);
    repaintViews();
}

void Workspace::AutomationEditor::dragPoint(juce::Point<float> position)
{
    const AutomationLane* lane = selectedLane();
    // A stale context, a changed lane revision, a lost lane or a refused edit cancels the drag,
    // and the working copy is reloaded from the song.
    if (!gestureContext.has_value() || !workspace.documentSession.isCurrent(*gestureContext) ||
        lane == nullptr || lane->revision != gestureRevision || !workspace.editingAllowed())
    {
        cancelGesture();
        return;
    }
    if (!dragging || gesturePoint < 0 || gesturePoint >= static_cast<int>(editedPoints.size()))
        return;
    AutomationPoint& point = editedPoints[static_cast<std::size_t>(gesturePoint)];
    point.tick = gestureGeometry.tickAt(position.x, workspace.snapTicks);
    point.value = gestureGeometry.valueAt(position.y);
    selectedPointTick = point.tick;
    hasSelectedPoint = true;
    repaintViews();
}

void Workspace::AutomationEditor::commit()
{
    dragging = false;
    const AutomationLane* lane = selectedLane();
    // On a stale gesture the working changes are discarded: with gesturePoint cleared,
    // refreshLanes reloads the saved points.
    if (lane == nullptr || !gestureContext.has_value() ||
        !workspace.documentSession.isCurrent(*gestureContext) || lane->revision != gestureRevision)
    {
        gesturePoint = -1;
        gestureContext.reset();
        refreshLanes();
        return;
    }
    const std::string laneId = lane->id;
    EditContext context = std::move(*gestureContext);
    gestureContext.reset();
    std::vector<AutomationPoint> points = editedPoints;

    // A point moved onto another point's tick takes its place.
    if (gesturePoint >= 0 && gesturePoint < static_cast<int>(points.size()))
    {
        AutomationPoint moved = points[static_cast<std::size_t>(gesturePoint)];
        points.erase(points.begin() + gesturePoint);
        std::erase_if(points, [&](const AutomationPoint& other) { return other.tick == moved.tick; });
        points.push_back(std::move(moved));
    }
    gesturePoint = -1;
    // A stable sort keeps the list in tick order without reordering points of equal tick.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    // The revision captured at mouse-down goes into the edit with the context, so the replacement
    // is checked against the lane as it was then.
    workspace.edit(automationPointsEdit(workspace.documentSession, std::move(context), laneId,
                                        gestureRevision, std::move(points)));
    // Reloads the working copy from the song, whether or not the edit was applied.
    refreshLanes();
}

void Workspace::AutomationEditor::mouseDown(const juce::MouseEvent& event)
{
    workspace.attempt(
        [&]
        {
            const AutomationLane* lane = selectedLane();
            if (lane == nullptr)
                return;
            beginPointGesture(event.position, event.mods.isRightButtonDown(),
                              panelGeometry(workspace.documentSession.song(), *lane));
        });
}

void Workspace::AutomationEditor::mouseDrag(const juce::MouseEvent& event)
{
    workspace.attempt([&] { dragPoint(event.position); });
}

void Workspace::AutomationEditor::mouseUp(const juce::MouseEvent&)
{
    workspace.attempt(
        [&]
        {
            // Commits only when a point is held; a right-click removal has already committed and
            // left gesturePoint at -1.
            if (gesturePoint >= 0)
                commit();
            dragging = false;
        });
}

void Workspace::AutomationEditor::addLane()
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr)
        return;
    const std::string trackId = track->id;
    const AutomationTarget target = targetOfItem(targetChooser.getSelectedId());
    std::string created;
    workspace.edit([&](Song& song) { created = addAutomationLane(song, trackId, target, "", "", 1); });
    const auto& lanes = workspace.documentSession.song().automationLanes;
    // The new lane is chosen only if its returned id is in the song afterwards; otherwise
    // refreshLanes keeps or picks the lane as usual.
    if (!created.empty() && std::any_of(lanes.begin(), lanes.end(),
                                        [&](const AutomationLane& lane) { return lane.id == created; }))
        selectedLaneId = created;
    refreshLanes();
}

void Workspace::AutomationEditor::deleteLane()
{
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr)
        return;
    const std::string laneId = lane->id;
    workspace.edit([&](Song& song) { removeAutomationLane(song, laneId); });
    // Clearing the id lets refreshLanes fall back to the first remaining lane.
    selectedLaneId.clear();
    refreshLanes();
}

void Workspace::AutomationEditor::readToggled()
{
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr)
        return;
    const std::string laneId = lane->id;
    // The click has already flipped the toggle; the refresh afterwards resets it to the lane's
    // stored mode if the edit did not take.
    const AutomationReadMode mode =
        readToggle.getToggleState() ? AutomationReadMode::read : AutomationReadMode::off;
    workspace.edit([&](Song& song) { setAutomationReadMode(song, laneId, mode); });
    refreshLanes();
}

void Workspace::AutomationEditor::curveChosen()
{
    const AutomationLane* lane = selectedLane();
    if (!hasSelectedPoint || lane == nullptr || !workspace.editingAllowed())
        return;
    const auto point = std::find_if(editedPoints.begin(), editedPoints.end(),
                                    [this](const AutomationPoint& p) { return p.tick == selectedPointTick; });
    if (point == editedPoints.end())
        return;
    // A curve change is committed as a gesture of its own, with a fresh context and revision; with
    // no point held, commit skips tick merging.
    gestureContext = workspace.documentSession.captureEditContext({}, false);
    gestureRevision = lane->revision;
    point->curve = curveOfItem(curveChooser.getSelectedId());
    commit();
}

juce::Rectangle<float> Workspace::AutomationEditor::plotArea() const
{
    const auto bounds = getLocalBounds();
    const int top = bounds.getY() + controlsBottom;
    // The plot starts 36 px below the controls and ends 14 px above the bottom: at height 300 with
    // controlsBottom 80 it spans y 116 to 286, with 40 px side margins.
    const int height = std::max(std::max(bounds.getBottom() - (top + 22), 0) - 28, 0);
    return juce::Rectangle<int>(bounds.getX() + 40, top + 36, std::max(bounds.getWidth() - 80, 0), height)
        .toFloat();
}

AutomationPlotGeometry Workspace::AutomationEditor::panelGeometry(const Song& song,
                                                                  const AutomationLane& lane) const
{
    const auto range = rangeOf(lane);
    if (!range.has_value())
        return {};
    const auto area = plotArea();
    // Across, the plot spans tick 0 to the arrangement's end; down, it spans the target's range.
    return { area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, arrangementEndTick(song),
             range->min,  range->max };
}

std::optional<double> Workspace::AutomationEditor::liveBaseValue(const AutomationLane& lane) const
{
    // A base value is only offered for plug-in parameter lanes, and only while the engine is
    // loaded.
    if (lane.target != AutomationTarget::pluginParameter || !workspace.engine.isLoaded())
        return std::nullopt;
    const auto value =
        workspace.engine.pluginParameterBaseline(lane.targetId, lane.pluginSlotId, lane.parameterId);
    if (!value.has_value())
        return std::nullopt;
    return static_cast<double>(*value);
}

juce::String Workspace::AutomationEditor::laneSummary() const
{
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr)
        return "No automation lane";
    return automationLaneSummary(workspace.documentSession.song(), *lane, editedPoints,
                                 { selectedPointTick, hasSelectedPoint });
}

void Workspace::AutomationEditor::paintLane(juce::Graphics& g, const AutomationPlotGeometry& geometry,
                                            bool compact) const
{
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr)
        return;
    paintAutomationLane(g, workspace.documentSession.song(), *lane, editedPoints,
                        { selectedPointTick, hasSelectedPoint }, geometry, compact, liveBaseValue(*lane));
}

void Workspace::AutomationEditor::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(0));
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr)
    {
        drawPanelText(g, "Select a track and create an automation lane.", plotArea().toNearestInt(), 12.0f);
        return;
    }
    drawPanelText(g, laneSummary(), { 12, controlsBottom + 4, getWidth() - 24, 20 }, 11.0f);
    const Song& song = workspace.documentSession.song();
    paintAutomationLane(g, song, *lane, editedPoints, { selectedPointTick, hasSelectedPoint },
                        panelGeometry(song, *lane), false, liveBaseValue(*lane));
}

void Workspace::AutomationEditor::resized()
{
    // A gesture in progress is cancelled because its frozen geometry no longer matches the new
    // plot area.
    if (gestureContext.has_value())
        cancelGesture();
    // The controls wrap into rows within the width less 20 px; the bottom of those rows positions
    // the summary text and plotArea.
    controlsBottom = layoutWrappedRow({ { &laneChooser, 160 },
                                        { &targetChooser, 150 },
                                        { &addButton, 72 },
                                        { &curveChooser, 96 },
                                        { &readToggle, 134 },
                                        { &deleteButton, 100 } },
                                      10, 8, std::max(getWidth() - 20, 1), 28);
}

void Workspace::AutomationEditor::repaintViews()
{
    repaint();
    // The timeline, when present, is repainted along with this panel.
    if (workspace.timeline != nullptr)
        workspace.timeline->repaint();
}

} // namespace quillvane::desktop
