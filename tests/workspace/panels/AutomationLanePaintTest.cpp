// The automation lane's geometry, curve path, summary line and the target's own value, without a
// window.

#include "workspace/panels/automation/AutomationLanePaint.h"
#include "workspace/panels/automation/AutomationPlotGeometry.h"

#include "document/model/Song.h"
#include "shell/PaletteColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// 520 px over 32 bars of 4/4, volume values 0 to 2: the Automation panel's plot at 600 x 300.
constexpr AutomationPlotGeometry panelPlot { 40.0f, 106.0f, 520.0f, 180.0f, 0, 122'880, 0.0, 2.0 };

// Builds a point with only tick, value and curve set. Its id stays empty, which these drawing
// checks do not look at.
AutomationPoint point(std::int64_t tick, double value, AutomationCurve curve = AutomationCurve::linear)
{
    AutomationPoint p;
    p.tick = tick;
    p.value = value;
    p.curve = curve;
    return p;
}

// Lanes default to target "t1", the track in songWithTrack, so their targets resolve unless a case
// names another.
AutomationLane lane(AutomationTarget target, std::vector<AutomationPoint> points, std::string targetId = "t1")
{
    AutomationLane l;
    l.id = "lane-1";
    l.targetId = std::move(targetId);
    l.target = target;
    l.points = std::move(points);
    return l;
}

struct Vertex
{
    float x = 0.0f;
    float y = 0.0f;
};

// Collects only subpath starts and straight line ends. Curve segments and closes are skipped.
std::vector<Vertex> vertices(const juce::Path& path)
{
    std::vector<Vertex> out;
    juce::Path::Iterator it(path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath ||
            it.elementType == juce::Path::Iterator::lineTo)
            out.push_back({ it.x1, it.y1 });
    return out;
}

// Every value here is distinct, so each base-value case shows which field it read: track 0.8 and
// -0.25, send 0.4, bus 0.5 and 0.3, master 0.9 and 0.1.
Song songWithTrack()
{
    Song song;
    Track track;
    track.id = "t1";
    track.name = "Keys";
    track.gain = 0.8f;
    track.pan = -0.25f;
    Send send;
    send.id = "send-1";
    send.level = 0.4f;
    track.sends.push_back(send);
    song.tracks.push_back(track);
    RoutingNode bus;
    bus.id = "bus-1";
    bus.gain = 0.5f;
    bus.pan = 0.3f;
    song.routingNodes.push_back(bus);
    song.masterGain = 0.9f;
    song.masterPan = 0.1f;
    return song;
}

TEST(AutomationPlotGeometryTest, TicksSnapHalfAwayFromZeroAndStayInsideThePlot)
{
    struct Case
    {
        float x;
        std::int64_t grid;
        std::int64_t tick;
    };
    // 236.3 px per bar: x 140 is tick 23,630.8, between grid ticks 23,520 and 23,760.
    const Case cases[] = {
        { 140.0f, 240, 23'520 },
        { 140.0f, 1, 23'631 },
        { 140.0f, 0, 23'631 },
        { 140.0f, 3'840, 23'040 },
        { 40.0f, 240, 0 },
        { 0.0f, 240, 0 },
        { 560.0f, 240, 122'880 },
        { 900.0f, 240, 122'880 },
        { 40.0f + 520.0f * 120.0f / 122'880.0f, 240, 240 }, // exactly half a grid step rounds up
    };
    // At grid 240, 23,630.8 ticks is 98.46 steps, rounding to 98, tick 23,520. Grid 1 gives
    // 23,631, and grid 0 gives the same. Grid 3,840 gives 6.15 bars, rounding to 6, tick 23,040. x
    // 0 and x 900 lie outside the plot and clamp to the song's ends.
    for (const Case& c : cases)
        EXPECT_EQ(panelPlot.tickAt(c.x, c.grid), c.tick) << "x " << c.x << " grid " << c.grid;

    // y 196 is 90 px up from the bottom at 286, half of the 180 px height, so it is half of the
    // range 0 to 2.
    EXPECT_DOUBLE_EQ(panelPlot.valueAt(196.0), 1.0);
    EXPECT_DOUBLE_EQ(panelPlot.valueAt(50.0), 2.0) << "above the top holds at the maximum";
    EXPECT_DOUBLE_EQ(panelPlot.valueAt(400.0), 0.0) << "below the bottom holds at the minimum";
    EXPECT_DOUBLE_EQ(panelPlot.yAt(1.0), 196.0);

    // A plot needs a positive height, a tick span and a value range. Each copy breaks one of these
    // and must be reported unusable.
    EXPECT_TRUE(panelPlot.usable());
    auto flat = panelPlot;
    flat.height = 0.0f;
    auto noTicks = panelPlot;
    noTicks.endTick = 0;
    auto noValues = panelPlot;
    noValues.maximum = noValues.minimum;
    for (const auto& unusable : { flat, noTicks, noValues })
        EXPECT_FALSE(unusable.usable());
}

TEST(AutomationCurvePathTest, HoldStepsAtTheNextPointAndSmoothFollowsTheLanePixelByPixel)
{
    // The hold point keeps 0.5 until the next point's tick. There the path must rise straight up
    // at one x, from y 241 to y 151.
    const auto held = lane(AutomationTarget::volume, { point(3'840, 0.5, AutomationCurve::hold),
                                                       point(7'680, 1.5, AutomationCurve::linear) });
    const auto held_ = vertices(automationCurvePath(held, panelPlot, std::nullopt));
    const auto x2 = static_cast<float>(panelPlot.xAt(7'680.0));
    // From the first point flat at 0.5 to the second point's tick, then straight up to 1.5.
    ASSERT_GE(held_.size(), 4u);
    EXPECT_FLOAT_EQ(held_[0].x, static_cast<float>(panelPlot.xAt(3'840.0)));
    EXPECT_FLOAT_EQ(held_[0].y, static_cast<float>(panelPlot.yAt(0.5)));
    bool stepped = false;
    // Looks for two consecutive vertices on the second point's x, one at each value, since the
    // exact vertex count is not fixed.
    for (std::size_t i = 1; i < held_.size(); ++i)
        stepped = stepped || (held_[i - 1].x == x2 && held_[i].x == x2 &&
                              held_[i - 1].y == static_cast<float>(panelPlot.yAt(0.5)) &&
                              held_[i].y == static_cast<float>(panelPlot.yAt(1.5)));
    EXPECT_TRUE(stepped) << "a vertical step at the second point";
    // The last point's value is held flat to the plot's right edge at x 560.
    EXPECT_FLOAT_EQ(held_.back().x, 560.0f) << "on to the end tick";
    EXPECT_FLOAT_EQ(held_.back().y, static_cast<float>(panelPlot.yAt(1.5)));

    // Ticks 0 to 61,440 span half the plot, 260 px.
    const auto smooth = lane(AutomationTarget::volume, { point(0, 0.0, AutomationCurve::smooth),
                                                         point(61'440, 2.0, AutomationCurve::linear) });
    const auto curve = vertices(automationCurvePath(smooth, panelPlot, std::nullopt));
    // 260 px of segment: a vertex in every pixel column, each on the lane's own value.
    EXPECT_GE(curve.size(), 250u);
    // Each vertex's x is turned back into a rounded tick and checked against the lane's own value
    // there, within 0.2 px. This keeps the drawn curve from drifting off the model's curve.
    for (const Vertex& v : curve)
    {
        const double tick = (v.x - 40.0) / 520.0 * 122'880.0;
        const double expected = smooth.valueAt(static_cast<std::int64_t>(std::llround(tick)), 1.0);
        EXPECT_NEAR(v.y, panelPlot.yAt(expected), 0.2) << "x " << v.x;
    }
}

TEST(AutomationCurvePathTest, TheBaseValueLeadsIntoTheFirstPointAndDrawsALaneWithoutPoints)
{
    const auto oneLater = lane(AutomationTarget::volume, { point(61'440, 1.5) });
    // With a base value, the path runs flat at 0.8 from the left edge to the first point at x 300,
    // then moves to that point's value of 1.5.
    const auto led = vertices(automationCurvePath(oneLater, panelPlot, 0.8));
    ASSERT_GE(led.size(), 3u);
    EXPECT_FLOAT_EQ(led[0].x, 40.0f);
    EXPECT_FLOAT_EQ(led[0].y, static_cast<float>(panelPlot.yAt(0.8)));
    EXPECT_FLOAT_EQ(led[1].x, 300.0f);
    EXPECT_FLOAT_EQ(led[1].y, static_cast<float>(panelPlot.yAt(0.8)));
    EXPECT_FLOAT_EQ(led[2].y, static_cast<float>(panelPlot.yAt(1.5)));
    // Without a base the curve starts at the point.
    EXPECT_FLOAT_EQ(vertices(automationCurvePath(oneLater, panelPlot, std::nullopt)).front().x, 300.0f);

    // An empty lane with a base value draws one flat line across the plot; without a base there is
    // nothing to draw.
    const auto empty = lane(AutomationTarget::volume, {});
    const auto flat = vertices(automationCurvePath(empty, panelPlot, 0.8));
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_FLOAT_EQ(flat[0].y, static_cast<float>(panelPlot.yAt(0.8)));
    EXPECT_FLOAT_EQ(flat[1].x, 560.0f);
    EXPECT_TRUE(automationCurvePath(empty, panelPlot, std::nullopt).isEmpty()) << "nothing to draw";
    // A point at tick 200,000 lies past the end tick of 122,880, so no part of the lane falls
    // inside the plot.
    const auto pastTheEnd = lane(AutomationTarget::volume, { point(200'000, 1.0) });
    EXPECT_TRUE(automationCurvePath(pastTheEnd, panelPlot, std::nullopt).isEmpty());
    auto unusable = panelPlot;
    unusable.width = 0.0f;
    EXPECT_TRUE(automationCurvePath(oneLater, unusable, 0.8).isEmpty());
}

TEST(AutomationCurvePathTest, ADenseLaneCostsItsWidthNotItsPointCount)
{
    // 100,000 points, one per tick, swing between 0 and 2 with a period of about 4,400 ticks, many
    // times across the plot.
    std::vector<AutomationPoint> points;
    for (int i = 0; i < 100'000; ++i)
        points.push_back(point(static_cast<std::int64_t>(i), 1.0 + std::sin(i / 700.0)));
    const auto dense = lane(AutomationTarget::volume, points);
    auto plot = panelPlot;
    plot.endTick = 100'000;
    const juce::Path path = automationCurvePath(dense, plot, std::nullopt);
    // The limit is four vertices per pixel column over the 521 columns from x 40 to 560 inclusive,
    // however many points share a column.
    EXPECT_LE(vertices(path).size(), 4u * 521u);
    // The same extent as the lane: lowest and highest values both reached.
    EXPECT_NEAR(path.getBounds().getY(), plot.yAt(2.0), 0.5);
    EXPECT_NEAR(path.getBounds().getBottom(), plot.yAt(0.0), 0.5);
    EXPECT_FLOAT_EQ(path.getBounds().getX(), 40.0f);
    EXPECT_FLOAT_EQ(path.getBounds().getRight(), 560.0f);
}

TEST(AutomationLaneSummaryTest, NamesTheLaneItsStateAndTheSelectedPoint)
{
    Song song = songWithTrack();
    auto plugin = lane(AutomationTarget::pluginParameter, {});
    plugin.parameterId = "cutoff";
    auto controller = lane(AutomationTarget::midiController, {});
    controller.controllerNumber = 7;
    auto send = lane(AutomationTarget::sendLevel, {});
    send.parameterId = "send-1";
    auto off = lane(AutomationTarget::pan, {});
    off.readMode = AutomationReadMode::off;
    // An enum value past the known targets is summarised generically and marked unavailable.
    auto unknown = lane(static_cast<AutomationTarget>(9), {});
    struct Case
    {
        AutomationLane lane;
        const char* text;
    };
    const Case cases[] = {
        { lane(AutomationTarget::volume, {}), "Volume | Read" },
        { off, "Pan | Off" },
        { send, "Send send-1 | Read" },
        { plugin, "Plug-in cutoff | Unavailable" },
        { controller, "MIDI CC 7 | Read" },
        { lane(AutomationTarget::pitchBend, {}), "Pitch bend | Read" },
        { lane(AutomationTarget::volume, {}, "gone"), "Volume | Unavailable" },
        { unknown, "Automation | Unavailable" },
    };
    // With no points and no selection, only the lane's name and state are shown. A plug-in
    // parameter and a lane on a missing track read Unavailable instead of Read.
    for (const Case& c : cases)
        EXPECT_EQ(automationLaneSummary(song, c.lane, {}, {}), juce::String(c.text)) << c.text;

    const std::vector<AutomationPoint> points { point(5, 0.25, AutomationCurve::hold), point(23'520, 1.0),
                                                point(30'000, 1.75, AutomationCurve::smooth) };
    const auto volume = lane(AutomationTarget::volume, points);
    // Point fields appear only when the selection is set and a point sits at exactly its tick. For
    // example, 30,000 is bar 8 (7 × 3,840 = 26,880), then 3 × 960 more for beat 4, leaving tick
    // 240.
    EXPECT_EQ(automationLaneSummary(song, volume, points, { 23'520, true }),
              "Volume | Read | 1.000 | 7.1.480 | Linear");
    EXPECT_EQ(automationLaneSummary(song, volume, points, { 5, true }),
              "Volume | Read | 0.250 | 1.1.005 | Hold");
    EXPECT_EQ(automationLaneSummary(song, volume, points, { 30'000, true }),
              "Volume | Read | 1.750 | 8.4.240 | Smooth");
    EXPECT_EQ(automationLaneSummary(song, volume, points, { 23'520, false }), "Volume | Read");
    EXPECT_EQ(automationLaneSummary(song, volume, points, { 100, true }), "Volume | Read")
        << "no point there";
}

TEST(AutomationBaseValueTest, IsTheTargetsOwnValueWithoutTheLane)
{
    const Song song = songWithTrack();
    auto send = lane(AutomationTarget::sendLevel, {});
    send.parameterId = "send-1";
    auto missingSend = send;
    missingSend.parameterId = "send-9";
    auto cc7 = lane(AutomationTarget::midiController, {});
    cc7.controllerNumber = 7;
    auto cc11 = cc7;
    cc11.controllerNumber = 11;
    auto cc1 = cc7;
    cc1.controllerNumber = 1;
    struct Case
    {
        const char* name;
        AutomationLane lane;
        std::optional<double> value;
    };
    // The expected values are float literals, matching the song's float settings once widened to
    // double. A double literal such as 0.8 would not compare equal.
    const Case cases[] = {
        { "track volume", lane(AutomationTarget::volume, {}), 0.8f },
        { "track pan", lane(AutomationTarget::pan, {}), -0.25f },
        { "track send", send, 0.4f },
        { "missing send", missingSend, std::nullopt },
        { "bus volume", lane(AutomationTarget::volume, {}, "bus-1"), 0.5f },
        { "bus pan", lane(AutomationTarget::pan, {}, "bus-1"), 0.3f },
        { "master volume", lane(AutomationTarget::volume, {}, ""), 0.9f },
        { "master pan", lane(AutomationTarget::pan, {}, ""), 0.1f },
        { "master send", lane(AutomationTarget::sendLevel, {}, ""), std::nullopt },
        { "gone", lane(AutomationTarget::volume, {}, "gone"), std::nullopt },
        { "cc 7", cc7, 127.0 },
        { "cc 11", cc11, 127.0 },
        { "cc 1", cc1, 0.0 },
        { "pitch bend", lane(AutomationTarget::pitchBend, {}), 0.0 },
        { "plug-in", lane(AutomationTarget::pluginParameter, {}), std::nullopt },
    };
    // An empty target id resolves to the master, which has no sends. Controllers 7 and 11 start at
    // 127, while controller 1 and pitch bend start at 0.
    for (const Case& c : cases)
        EXPECT_EQ(automationBaseValue(song, c.lane), c.value) << c.name;
}

TEST(AutomationLanePaintTest, DrawsNothingOutsideAnUnusablePlotAndSortsEditedPoints)
{
    const Song song = songWithTrack();
    // The image starts fully transparent, so any drawing at all would raise some pixel's alpha
    // above zero.
    juce::Image image(juce::Image::ARGB, 100, 40, true);
    {
        juce::Graphics g(image);
        auto unusable = panelPlot;
        unusable.maximum = unusable.minimum;
        paintAutomationLane(g, song, lane(AutomationTarget::volume, {}), {}, {}, unusable, false,
                            std::nullopt);
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;

    auto off = lane(AutomationTarget::volume, {});
    off.readMode = AutomationReadMode::off;
    // The two points at tick 900 keep their given order after the sort. The returned lane reads
    // even though its source lane was off.
    const auto edited = withEditedPoints(off, { point(900, 1.0), point(100, 0.5), point(900, 1.5) });
    EXPECT_EQ(edited.readMode, AutomationReadMode::read);
    ASSERT_EQ(edited.points.size(), 3u);
    EXPECT_EQ(edited.points[0].tick, 100);
    EXPECT_EQ(edited.points[1].value, 1.0) << "equal ticks keep their order";
    EXPECT_EQ(edited.points[2].value, 1.5);
}

TEST(AutomationLanePaintTest, PointHandlesShowUnlessTheyWouldCrowdCloserThanFourPixels)
{
    const Song song = []
    {
        Song s = songWithTrack();
        // The song covers the same 32 bars as the plot.
        s.arrangementBars = 32;
        return s;
    }();
    // A flat lane at 1.0 (y 196): 3 px above the line lies inside a handle, outside the stroke.
    const auto paintFlat = [&](int count, AutomationPointSelection selection)
    {
        std::vector<AutomationPoint> points;
        for (int i = 0; i < count; ++i)
            points.push_back(point(static_cast<std::int64_t>(i) * (122'880 / count), 1.0));
        juce::Image image(juce::Image::ARGB, 600, 300, true);
        juce::Graphics g(image);
        paintAutomationLane(g, song, lane(AutomationTarget::volume, points), points, selection, panelPlot,
                            false, std::nullopt);
        return image;
    };
    const auto curve = opaquePaletteColour(8);
    const auto isCurve = [&](juce::Colour pixel)
    {
        return std::abs(pixel.getRed() - curve.getRed()) < 30 &&
               std::abs(pixel.getGreen() - curve.getGreen()) < 30 &&
               std::abs(pixel.getBlue() - curve.getBlue()) < 30;
    };
    // x 300 is tick 61,440, where both point sets have a point. y 193 is 3 px above the flat line
    // at 196. Sixteen points sit 7,680 ticks (32.5 px) apart, while 4,096 points sit 30 ticks
    // (about 0.13 px) apart, well under the four-pixel limit.
    const int x = static_cast<int>(panelPlot.xAt(61'440.0));
    EXPECT_TRUE(isCurve(paintFlat(16, {}).getPixelAt(x, 193))) << "16 points over 520 px: handles";
    EXPECT_FALSE(isCurve(paintFlat(4'096, {}).getPixelAt(x, 193))) << "4,096 points: the curve alone";
    // Even when crowded handles are hidden, the selected point's handle is drawn in palette colour
    // 11.
    const auto selected = paintFlat(4'096, { 61'440, true });
    EXPECT_EQ(selected.getPixelAt(x, 193), opaquePaletteColour(11)) << "the selected point still shows";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
