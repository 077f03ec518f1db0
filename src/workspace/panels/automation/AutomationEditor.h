#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/panels/automation/AutomationPlotGeometry.h"

#include "document/model/AutomationLane.h"
#include "document/session/EditContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{

// The "Automation" panel: the automation lanes of the selected track. It lists them, creates a
// lane for a chosen target, deletes one, switches its reading on or off, and plots the chosen
// lane over the whole arrangement, where a click adds a point, a drag moves one, a right-click
// removes one and the curve chooser re-shapes the selected one.
//
// The panel also owns the point gesture and the lane painter of the timeline's automation
// overlay: the timeline hands in its own plot geometry, so a point behaves the same in either
// view and both share one selection. A gesture edits only `editedPoints`, which both views draw
// instead of the stored points; the release commits once, as one undo step, and only while the
// document and the lane are still the ones the gesture began on. Message thread only.
class Workspace::AutomationEditor : public juce::Component
{
public:
    explicit AutomationEditor(Workspace& owner);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    // Commits a point gesture; the timeline calls it too when its own drag ends.
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Follows the document and the selected track: the lane list, the chosen lane, the read
    // switch and the working copy of the points (kept while a point is being moved).
    void refreshLanes();
    // The chosen lane of the selected track in the current song, or null.
    [[nodiscard]] const AutomationLane* selectedLane() const;
    // Ends a point gesture without an edit; the selection stays while its point exists.
    void resetPointSelection();
    // A press at `position` in a plot laid out by `geometry`: grabs the nearest point within
    // 10 px, or adds one on the grid; with `remove` (a right-click) deletes the point under it at
    // once instead. Nothing outside the plot, without a lane or while editing is not allowed.
    void beginPointGesture(juce::Point<float> position, bool remove, const AutomationPlotGeometry& geometry);
    // Moves the grabbed point to the position (snapped, held inside the plot's ticks and values);
    // ends the gesture without an edit when the document, the lane or the editing gate changed.
    void dragPoint(juce::Point<float> position);
    // Where the panel plots the lane: 40 px at both sides, under the controls and the summary.
    [[nodiscard]] juce::Rectangle<float> plotArea() const;
    // The lane, its state and its selected point in one line; "No automation lane" without one.
    [[nodiscard]] juce::String laneSummary() const;
    // Draws the chosen lane (with the edit in progress) into another view's geometry.
    void paintLane(juce::Graphics& g, const AutomationPlotGeometry& geometry, bool compact) const;

    // How often the lanes were brought up to date.
    [[nodiscard]] int syncCount() const noexcept { return syncs; }

    Workspace& workspace;
    juce::ComboBox laneChooser;
    juce::ComboBox targetChooser;
    juce::ComboBox curveChooser;
    juce::TextButton addButton { "+ Lane" };
    juce::TextButton deleteButton { "Delete lane" };
    juce::ToggleButton readToggle { "Read automation" };

    std::string selectedLaneId;
    std::string shownLaneId;
    std::int64_t selectedPointTick = 0;
    bool hasSelectedPoint = false;
    std::optional<EditContext> gestureContext;
    std::uint64_t gestureRevision = 0;
    int gesturePoint = -1;
    std::vector<AutomationPoint> editedPoints;
    int controlsBottom = 42;
    AutomationPlotGeometry gestureGeometry;
    bool dragging = false;

private:
    void commit();
    // Drops the point being moved and the gesture's context, then reloads.
    void cancelGesture();
    void addLane();
    void deleteLane();
    void readToggled();
    void curveChosen();
    // The panel's own plot of the lane, or an unusable geometry.
    [[nodiscard]] AutomationPlotGeometry panelGeometry(const Song& song, const AutomationLane& lane) const;
    // The live value of a plug-in parameter lane's target, when the engine has one.
    [[nodiscard]] std::optional<double> liveBaseValue(const AutomationLane& lane) const;
    void repaintViews();

    int syncs = 0;
};

// The edit a point gesture commits: refuses with StaleEdit "Automation changed while the gesture
// was being edited." unless `context` is still current in `session`, then replaces the lane's
// points when the lane is still at `revision`.
[[nodiscard]] std::function<void(Song&)> automationPointsEdit(const DocumentSession& session,
                                                              EditContext context, std::string laneId,
                                                              std::uint64_t revision,
                                                              std::vector<AutomationPoint> points);

} // namespace quillvane::desktop
