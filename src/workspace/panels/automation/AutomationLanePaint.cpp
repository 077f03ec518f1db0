/*
 * Builds and paints automation lane curves. `automationCurvePath` and `paintAutomationLane` both
 * hand tick-sorted points to `curvePath`, which walks neighbouring point pairs across the
 * geometry's tick range and feeds each vertex through `ColumnMergingPath`, so the vertex count
 * follows the plot's pixel width rather than the lane's point count. `paintAutomationLane` draws
 * in layers, all clipped to the plot: background, bar shading and lines, value guides, reference
 * line, filled curve (solid or dashed), then point handles. `automationBaseValue` supplies the
 * flat value drawn before the first point. `automationLaneSummary` and `withEditedPoints` serve
 * the panel's text line and edits in progress.
 */
#include "workspace/panels/automation/AutomationLanePaint.h"

#include "document/model/Song.h"
#include "shell/Appearance.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillvane::desktop
{
namespace
{

// Volume and send-level lanes treat 1.0 as their neutral value; every other target uses 0.0. Both
// the fallback value and the reference line depend on this.
bool readsFromOne(AutomationTarget target) noexcept
{
    return target == AutomationTarget::volume || target == AutomationTarget::sendLevel;
}

// The value a lane reads where it has nothing of its own to say.
double fallbackValue(const AutomationLane& lane, std::optional<double> base) noexcept
{
    // A known base value wins. Without one, a volume lane falls back to 1.0 and a pan lane to 0.0.
    if (base.has_value())
        return *base;
    return readsFromOne(lane.target) ? 1.0 : 0.0;
}

// std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int64_t roundHalfAway(double value) noexcept
{
    return static_cast<std::int64_t>(std::round(value));
}

// Feeds a polyline into a path, keeping of the vertices that share one pixel column only the
// first, the lowest, the highest and the last: a line through them covers the same pixels.
class ColumnMergingPath
{
public:
    // The path is held by reference and must outlive this object. It is complete only after the
    // final flush().
    explicit ColumnMergingPath(juce::Path& target)
        : path(target)
    {
    }

    // A vertex whose floor(x) differs from the open column closes that column and starts a new
    // one. Inside a column only the extremes and the last vertex are updated. Example: (10.1,5),
    // (10.4,2), (10.7,8), (10.9,4) keeps first (10.1,5), low (10.4,2), high (10.7,8) and last
    // (10.9,4).
    void add(double x, double y)
    {
        const double column = std::floor(x);
        if (!open || column != currentColumn)
        {
            flush();
            open = true;
            currentColumn = column;
            first = last = low = high = { x, y };
            lowIndex = highIndex = 0;
            count = 1;
            return;
        }
        // The strict comparisons keep the earliest vertex when several share the extreme y.
        if (y < low.y)
        {
            low = { x, y };
            lowIndex = count;
        }
        if (y > high.y)
        {
            high = { x, y };
            highIndex = count;
        }
        last = { x, y };
        ++count;
    }

    // Must be called after the last add(), or the final column is never written. A column of one
    // vertex has all four slots equal, and emit() reduces them to one vertex.
    void flush()
    {
        if (!open)
            return;
        emit(first);
        // Emitting the extremes in the order they arrived keeps the line travelling through the
        // column the way the input did.
        const bool lowFirst = lowIndex <= highIndex;
        emit(lowFirst ? low : high);
        emit(lowFirst ? high : low);
        emit(last);
        open = false;
    }

private:
    struct Vertex
    {
        double x = 0.0;
        double y = 0.0;
    };

    // A vertex equal to the previous one is dropped, which collapses repeated slots. The first
    // vertex opens the path's only subpath, and every later vertex extends it.
    void emit(Vertex vertex)
    {
        if (started && vertex.x == previous.x && vertex.y == previous.y)
            return;
        const auto px = static_cast<float>(vertex.x);
        const auto py = static_cast<float>(vertex.y);
        if (!started)
            path.startNewSubPath(px, py);
        else
            path.lineTo(px, py);
        started = true;
        previous = vertex;
    }

    juce::Path& path;
    bool open = false;
    bool started = false;
    double currentColumn = 0.0;
    Vertex first;
    Vertex last;
    Vertex low;
    Vertex high;
    Vertex previous;
    int lowIndex = 0;
    int highIndex = 0;
    int count = 0;
};

juce::Colour gridColour()
{
    return opaquePaletteColour(isIncreasedContrast() ? 4 : 20);
}

// Send and plug-in labels append the lane's parameter id, and MIDI CC appends the controller
// number. The trailing return covers any target value the switch does not list.
juce::String kindLabel(const AutomationLane& lane)
{
    switch (lane.target)
    {
        case AutomationTarget::volume:
            return "Volume";
        case AutomationTarget::pan:
            return "Pan";
        case AutomationTarget::sendLevel:
            return "Send " + juce::String::fromUTF8(lane.parameterId.c_str());
        case AutomationTarget::pluginParameter:
            return "Plug-in " + juce::String::fromUTF8(lane.parameterId.c_str());
        case AutomationTarget::midiController:
            return "MIDI CC " + juce::String(lane.controllerNumber);
        case AutomationTarget::pitchBend:
            return "Pitch bend";
    }
    return "Automation";
}

// Linear, and any value not listed, is named "Linear".
juce::String curveName(AutomationCurve curve)
{
    switch (curve)
    {
        case AutomationCurve::hold:
            return "Hold";
        case AutomationCurve::smooth:
            return "Smooth";
        case AutomationCurve::linear:
            break;
    }
    return "Linear";
}

// At most one line per 16 px is drawn. Example: a 320 px plot fits 20 lines, so 100 bars give a
// step of 5 and every fifth bar gets a line.
void paintBars(juce::Graphics& g, const Song& song, const AutomationPlotGeometry& geometry, juce::Colour grid)
{
    const auto meters = song.meterMap();
    const std::int64_t firstBar = meters->barAtTick(geometry.startTick);
    const std::int64_t lastBar = meters->barAtTick(geometry.endTick);
    const std::int64_t barCount = lastBar - firstBar + 1;
    const std::int64_t linesThatFit =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(geometry.width / 16.0f));
    const std::int64_t step = std::max<std::int64_t>(1, barCount / linesThatFit);
    const auto barStart = [&](std::int64_t bar)
    {
        // bar + step can pass the int32 range, so the bar is clamped before the narrowing cast for
        // tickAtBar.
        const auto clamped = std::min<std::int64_t>(bar, std::numeric_limits<std::int32_t>::max());
        return static_cast<double>(meters->tickAtBar(static_cast<std::int32_t>(clamped)));
    };
    const auto top = geometry.y;
    const auto bottom = geometry.y + geometry.height;
    for (std::int64_t bar = firstBar; bar <= lastBar; bar += step)
    {
        const auto left = static_cast<float>(geometry.xAt(barStart(bar)));
        // With a non-negative first bar, bar / step rises by one per iteration, so drawn spans
        // alternate between shaded and plain. The phase is keyed to absolute bar numbers.
        if ((bar / step) % 2 == 0)
        {
            const auto right = static_cast<float>(geometry.xAt(barStart(bar + step)));
            g.setColour(opaquePaletteColour(2));
            // Taking max(left, right) keeps the rectangle from inverting if the next step maps to
            // the left of this one.
            g.fillRect(juce::Rectangle<float>::leftTopRightBottom(left, top, std::max(left, right), bottom));
        }
        g.setColour(grid);
        g.drawVerticalLine(static_cast<int>(std::floor(left)), top, bottom);
    }
}

void paintGuides(juce::Graphics& g, const AutomationPlotGeometry& geometry, bool compact, juce::Colour grid)
{
    // Value labels need a full-size plot at least 80 px high.
    const bool labelled = !compact && geometry.height >= 80.0f;
    g.setFont(juce::Font(10.0f));
    // Guides sit at one, two and three quarters of the height. Example: a range of -1 to 1 labels
    // them -0.5, 0.0 and 0.5.
    for (int i = 1; i <= 3; ++i)
    {
        const auto lineY =
            static_cast<int>(geometry.y + geometry.height - static_cast<float>(i) * geometry.height / 4.0f);
        g.setColour(grid.withAlpha(0.6f));
        g.drawHorizontalLine(lineY, geometry.x, geometry.x + geometry.width);
        if (!labelled)
            continue;
        const double value = geometry.minimum + (geometry.maximum - geometry.minimum) * i / 4.0;
        g.setColour(opaquePaletteColour(6));
        g.drawText(juce::String(value, 1),
                   juce::Rectangle<float>(geometry.x + 4.0f, static_cast<float>(lineY) - 12.0f, 44.0f, 12.0f),
                   juce::Justification::centredLeft, true);
    }
}

void paintPoints(juce::Graphics& g, const std::vector<AutomationPoint>& points,
                 AutomationPointSelection selection, const AutomationPlotGeometry& geometry,
                 juce::Colour curve)
{
    // Points before the start tick are skipped by binary search, which requires the points to be
    // sorted by tick.
    const auto inRange =
        std::lower_bound(points.begin(), points.end(), geometry.startTick,
                         [](const AutomationPoint& point, std::int64_t tick) { return point.tick < tick; });
    const auto outline = opaquePaletteColour(5);
    constexpr float radius = 4.0f;

    // Handles closer together than 4 px on average would only blur into a band over the curve:
    // a lane that dense (recorded automation) shows its curve and its selected point alone, so the
    // cost stays bounded by the plot's width, not by the lane's point count.
    const auto past =
        std::upper_bound(inRange, points.end(), geometry.endTick,
                         [](std::int64_t tick, const AutomationPoint& point) { return tick < point.tick; });
    // Example: a 400 px plot shows handles for up to 100 points in range. At 101 points only the
    // selected point is drawn.
    const bool handles = static_cast<double>(past - inRange) <= static_cast<double>(geometry.width) / 4.0;

    std::optional<juce::Point<float>> selectedCentre;
    for (auto it = inRange; it != past; ++it)
    {
        // Selection matches by tick. If several points share that tick, the last one's centre
        // overwrites the earlier ones.
        const bool selected = selection.selected && it->tick == selection.tick;
        if (!handles && !selected)
            continue;
        const juce::Point<float> centre { static_cast<float>(geometry.xAt(static_cast<double>(it->tick))),
                                          static_cast<float>(geometry.yAt(it->value)) };
        // The selected point is drawn after the loop, so it and its crosshair sit on top of the
        // other handles.
        if (selected)
        {
            selectedCentre = centre;
            continue;
        }
        const auto circle = juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(centre);
        g.setColour(curve);
        g.fillEllipse(circle);
        g.setColour(outline);
        g.drawEllipse(circle, 0.9f);
    }
    if (!selectedCentre.has_value())
        return;
    const auto focus = opaquePaletteColour(11);
    g.setColour(focus.withAlpha(0.6f));
    g.drawLine(geometry.x, selectedCentre->y, geometry.x + geometry.width, selectedCentre->y, 1.0f);
    g.drawLine(selectedCentre->x, geometry.y, selectedCentre->x, geometry.y + geometry.height, 1.0f);
    const auto circle = juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(*selectedCentre);
    g.setColour(focus);
    g.fillEllipse(circle);
    g.setColour(outline);
    g.drawEllipse(circle, 1.5f);
}

// The curve of points sorted by tick: the lane's value is read as AutomationLane::valueAt reads
// it, but walking the pairs in order instead of searching for every vertex.
juce::Path curvePath(const std::vector<AutomationPoint>& points, bool reading, double fallback,
                     const AutomationPlotGeometry& geometry, std::optional<double> base)
{
    juce::Path path;
    if (!geometry.usable())
        return path;
    const auto start = geometry.startTick;
    const auto end = geometry.endTick;
    ColumnMergingPath out(path);
    const auto add = [&](double tick, double value) { out.add(geometry.xAt(tick), geometry.yAt(value)); };
    // Returns the fallback before the first point or when the lane does not read, and holds the
    // last value past the last point. Otherwise upper_bound finds the next point; its predecessor
    // is the last point at or before the tick, which is the last one when ticks repeat.
    const auto valueAt = [&](std::int64_t tick)
    {
        if (!reading || points.empty() || tick < points.front().tick)
            return fallback;
        const auto next =
            std::upper_bound(points.begin(), points.end(), tick,
                             [](std::int64_t t, const AutomationPoint& point) { return t < point.tick; });
        if (next == points.end())
            return points.back().value;
        return interpolateAutomation(*std::prev(next), *next, tick);
    };

    // When no point reaches the range, the path is a flat line at the base, or empty without a
    // base.
    if (points.empty() || points.front().tick > end)
    {
        if (base.has_value())
        {
            add(static_cast<double>(start), *base);
            add(static_cast<double>(end), *base);
        }
        out.flush();
        return path;
    }

    // Before the first point the curve shows the base, if any. Without a base the path simply
    // begins at the first point.
    const std::int64_t left = std::max(start, points.front().tick);
    if (base.has_value() && start < left)
    {
        add(static_cast<double>(start), *base);
        add(static_cast<double>(left), *base);
    }
    add(static_cast<double>(left), valueAt(left));

    // The first pair that reaches the drawn range: the pair ending at or after `left`.
    auto first =
        std::lower_bound(points.begin(), points.end(), left,
                         [](const AutomationPoint& point, std::int64_t tick) { return point.tick < tick; });
    // Stepping back one includes the pair that straddles `left`. Example: with points at 0, 960
    // and 1920 and left = 1000, lower_bound finds 1920, and the step back makes pair (960, 1920)
    // the first one drawn, starting from tick 1000.
    if (first != points.begin())
        --first;
    // Stops at the last point, or at the first pair that starts after the end tick.
    for (auto pair = first; std::next(pair) != points.end() && pair->tick <= end; ++pair)
    {
        const AutomationPoint& a = *pair;
        const AutomationPoint& b = *std::next(pair);
        const std::int64_t from = std::max(a.tick, left);
        const std::int64_t to = std::min(b.tick, end);
        // Skips pairs that end before `left`, and zero-length pairs formed by points sharing a
        // tick.
        if (from >= to)
            continue;
        // At b's own tick the lane reads the last point there (a damaged or previewed lane may hold
        // several); inside the pair it reads the curve from a to b.
        const auto valueIn = [&](std::int64_t tick)
        {
            if (!reading)
                return fallback;
            if (tick < b.tick)
                return interpolateAutomation(a, b, tick);
            auto last = std::next(pair);
            while (std::next(last) != points.end() && std::next(last)->tick == b.tick)
                ++last;
            return last->value;
        };
        switch (a.curve)
        {
            // Hold draws a horizontal line at a's value, then a vertical jump at b's tick only
            // when b falls inside the range.
            case AutomationCurve::hold:
                add(static_cast<double>(to), reading ? a.value : fallback);
                if (to == b.tick)
                    add(static_cast<double>(to), valueIn(to));
                break;
            case AutomationCurve::smooth:
            {
                // Example: 960 ticks spanning 37.2 px give 38 pieces. Piece j lands at from +
                // round(j * 960 / 38), so the last piece lands exactly on `to`.
                const double pixels =
                    geometry.xAt(static_cast<double>(to)) - geometry.xAt(static_cast<double>(from));
                const auto pieces = static_cast<std::int64_t>(std::clamp(std::ceil(pixels), 1.0, 8192.0));
                const double span = static_cast<double>(to - from);
                for (std::int64_t j = 1; j <= pieces; ++j)
                {
                    const std::int64_t tick =
                        from + roundHalfAway(static_cast<double>(j) * span / static_cast<double>(pieces));
                    add(static_cast<double>(tick), valueIn(tick));
                }
                break;
            }
            // Linear, and any curve value not listed, draws a straight line to `to`.
            case AutomationCurve::linear:
            default:
                add(static_cast<double>(to), valueIn(to));
                break;
        }
    }
    // Extends the last value flat to the end tick. A vertex duplicating the loop's final one is
    // dropped by the merging path.
    add(static_cast<double>(end), valueAt(end));
    out.flush();
    return path;
}

} // namespace

juce::Path automationCurvePath(const AutomationLane& lane, const AutomationPlotGeometry& geometry,
                               std::optional<double> base)
{
    // The lane's own read mode decides whether the points or the fallback value shape the curve.
    return curvePath(lane.points, lane.readMode == AutomationReadMode::read, fallbackValue(lane, base),
                     geometry, base);
}

std::optional<double> automationBaseValue(const Song& song, const AutomationLane& lane)
{
    switch (lane.target)
    {
        case AutomationTarget::pluginParameter:
            return std::nullopt;
        case AutomationTarget::midiController:
            // MIDI controllers 7 and 11 read 127 without automation; any other controller reads 0.
            return lane.controllerNumber == 7 || lane.controllerNumber == 11 ? 127.0 : 0.0;
        case AutomationTarget::pitchBend:
            return 0.0;
        case AutomationTarget::volume:
        case AutomationTarget::pan:
        case AutomationTarget::sendLevel:
            break;
    }
    // Volume takes the gain and pan takes the pan. A send lane takes the level of the send whose
    // id equals parameterId, and gets none when no send matches.
    const auto fromChannel = [&](float gain, float pan,
                                 const std::vector<Send>& sends) -> std::optional<double>
    {
        if (lane.target == AutomationTarget::volume)
            return gain;
        if (lane.target == AutomationTarget::pan)
            return pan;
        for (const Send& send : sends)
            if (send.id == lane.parameterId)
                return send.level;
        return std::nullopt;
    };
    // The target is looked up as a track first, then as a routing node. An empty target id falls
    // back to the master's gain or pan.
    if (const Track* track = song.findTrack(lane.targetId))
        return fromChannel(track->gain, track->pan, track->sends);
    if (const RoutingNode* node = song.findRoutingNode(lane.targetId))
        return fromChannel(node->gain, node->pan, node->sends);
    if (lane.targetId.empty())
    {
        if (lane.target == AutomationTarget::volume)
            return song.masterGain;
        if (lane.target == AutomationTarget::pan)
            return song.masterPan;
    }
    return std::nullopt;
}

juce::String automationLaneSummary(const Song& song, const AutomationLane& lane,
                                   const std::vector<AutomationPoint>& points,
                                   AutomationPointSelection selection)
{
    // "Unavailable" takes precedence over "Off" when the target is missing.
    juce::String state = "Read";
    if (!song.automationTargetExists(lane))
        state = "Unavailable";
    else if (lane.readMode != AutomationReadMode::read)
        state = "Off";
    juce::String text = kindLabel(lane) + " | " + state;
    if (!selection.selected)
        return text;
    // The first point at the selected tick is the one described.
    const auto point =
        std::find_if(points.begin(), points.end(),
                     [&](const AutomationPoint& candidate) { return candidate.tick == selection.tick; });
    if (point == points.end())
        return text;
    const BarBeatTick position = song.meterMap()->barBeatTickAt(point->tick);
    // Bar and beat are shown 1-based, and ticks are padded to three digits. Example: bar 6, beat
    // 0, tick 480 reads "7.1.480".
    return text + " | " + juce::String(point->value, 3) + " | " + juce::String(position.bar + 1) + "." +
           juce::String(position.beat + 1) + "." + juce::String(position.tick).paddedLeft('0', 3) + " | " +
           curveName(point->curve);
}

// stable_sort keeps points that share a tick in their given order, which the curve relies on when
// it takes the last point at a tick. Reading is forced on so the edit draws as a live curve.
AutomationLane withEditedPoints(const AutomationLane& lane, std::vector<AutomationPoint> points)
{
    AutomationLane edited = lane;
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    edited.points = std::move(points);
    edited.readMode = AutomationReadMode::read;
    return edited;
}

void paintAutomationLane(juce::Graphics& g, const Song& song, const AutomationLane& lane,
                         const std::vector<AutomationPoint>& points, AutomationPointSelection selection,
                         const AutomationPlotGeometry& geometry, bool compact, std::optional<double> base)
{
    // An unusable geometry draws nothing at all.
    if (!geometry.usable())
        return;
    // Restores the clip region and colour on return, so the caller's Graphics state is unchanged.
    const juce::Graphics::ScopedSaveState saved(g);
    const auto area = juce::Rectangle<float>(geometry.x, geometry.y, geometry.width, geometry.height);
    g.reduceClipRegion(area.toNearestInt());
    g.setColour(opaquePaletteColour(1));
    g.fillRect(area);

    const juce::Colour grid = gridColour();
    paintBars(g, song, geometry, grid);
    paintGuides(g, geometry, compact, grid);

    // The reference line marks the target's neutral value: 1.0 for volume and send level, 0.0
    // otherwise.
    const double reference = readsFromOne(lane.target) ? 1.0 : 0.0;
    g.setColour(opaquePaletteColour(6).withAlpha(0.65f));
    g.drawHorizontalLine(static_cast<int>(std::floor(geometry.yAt(reference))), geometry.x,
                         geometry.x + geometry.width);

    // The stored points are sorted; only an edit in progress needs a sorted copy.
    const auto byTick = [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; };
    std::vector<AutomationPoint> sortedCopy;
    if (!std::is_sorted(points.begin(), points.end(), byTick))
    {
        sortedCopy = points;
        std::stable_sort(sortedCopy.begin(), sortedCopy.end(), byTick);
    }
    // The copy is non-empty only when the points were unsorted, so an empty copy means `points`
    // can be used directly.
    const std::vector<AutomationPoint>& sorted = sortedCopy.empty() ? points : sortedCopy;
    const bool targetExists = song.automationTargetExists(lane);
    const juce::Colour curve = opaquePaletteColour(targetExists ? 8 : 12);
    const std::optional<double> baseValue = base.has_value() ? base : automationBaseValue(song, lane);
    // Reading is passed as true, so the curve always shows the point values. A lane that is off,
    // or whose target is missing, shows this through the dashed stroke instead.
    const juce::Path path = curvePath(sorted, true, fallbackValue(lane, baseValue), geometry, baseValue);
    if (!path.isEmpty())
    {
        const auto bounds = path.getBounds();
        // Closes the curve down to the plot's bottom edge across the path's horizontal extent,
        // giving the shaded area under the curve.
        juce::Path under = path;
        under.lineTo(bounds.getRight(), geometry.y + geometry.height);
        under.lineTo(bounds.getX(), geometry.y + geometry.height);
        under.closeSubPath();
        g.setColour(curve.withAlpha(0.12f));
        g.fillPath(under);

        g.setColour(curve);
        const juce::PathStrokeType stroke(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        if (lane.readMode != AutomationReadMode::read || !targetExists)
        {
            // Square ends, so that the gaps stay 4 px wide.
            const juce::PathStrokeType dashStroke(2.0f, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::butt);
            // Dashes are 5 px long with 4 px gaps.
            const float dashes[] = { 5.0f, 4.0f };
            juce::Path dashed;
            dashStroke.createDashedStroke(dashed, path, dashes, 2);
            g.fillPath(dashed);
        }
        else
        {
            g.strokePath(path, stroke);
        }
    }

    // Handles are painted after the curve, so they sit on top of it.
    paintPoints(g, sorted, selection, geometry, curve);

    g.setColour(grid);
    g.drawRect(area, 1.0f);
}

} // namespace quillvane::desktop
