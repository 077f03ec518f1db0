#pragma once

// What an automation lane looks like: its curve as a path, the value its target has without
// automation, the one-line summary of the lane and its selected point, and the painter the
// automation panel and the timeline's overlay share. Message thread (they read the song and
// draw); the path and the summary are pure.

#include "document/model/AutomationLane.h"
#include "workspace/panels/automation/AutomationPlotGeometry.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The point a view has selected, by tick; `selected` false means none.
struct AutomationPointSelection
{
    std::int64_t tick = 0;
    bool selected = false;
};

// The lane's curve across the geometry's ticks: flat at `base` before the first point (when there
// is a base), then through the points by each one's curve (Hold steps, Smooth in pieces of at
// most a pixel, Linear straight), and on to the end tick. With no point in range and no base the
// path is empty. The lane's points must be sorted by tick.
//
// Points closer together than a pixel column are merged into the column's first, lowest,
// highest and last position, so a lane of recorded automation costs what its width costs, not
// what its point count costs; the stroked result is the same.
[[nodiscard]] juce::Path automationCurvePath(const AutomationLane& lane,
                                             const AutomationPlotGeometry& geometry,
                                             std::optional<double> base);

// The target's own value, as it plays without the lane: a track's (else a bus's or return's, else
// for an empty target id the master's) gain, pan or send level, 127 for MIDI controllers 7 and 11
// and 0 for other controllers and pitch bend; none for plug-in parameters and for targets that
// do not exist.
[[nodiscard]] std::optional<double> automationBaseValue(const Song& song, const AutomationLane& lane);

// "Volume | Read", and with a selected point that exists " | 1.000 | 7.1.480 | Linear".
[[nodiscard]] juce::String automationLaneSummary(const Song& song, const AutomationLane& lane,
                                                 const std::vector<AutomationPoint>& points,
                                                 AutomationPointSelection selection);

// The lane with these points (sorted by tick) and reading on, as a view draws an edit in progress.
[[nodiscard]] AutomationLane withEditedPoints(const AutomationLane& lane,
                                              std::vector<AutomationPoint> points);

// Draws the lane inside the geometry: background, bar shading and lines (at most one per 16 px),
// value guides (labelled unless compact or under 80 px high), the reference line, the curve with
// its filled area (dashed while the lane does not read or its target is gone), the points in range
// and the selected point's crosshair. `base` replaces automationBaseValue when given.
void paintAutomationLane(juce::Graphics& g, const Song& song, const AutomationLane& lane,
                         const std::vector<AutomationPoint>& points, AutomationPointSelection selection,
                         const AutomationPlotGeometry& geometry, bool compact, std::optional<double> base);

} // namespace quillvane::desktop
