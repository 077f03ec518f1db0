/*
 * Checks automation lanes: the value range of each target kind, how valueAt reads a lane's points
 * through its read mode and a caller-supplied fallback, how interpolateAutomation blends two
 * points by the first point's curve, and that evaluation does not allocate. Lanes come from the
 * shared helpers makeLane and point. rampLane builds one segment from 0.0 at tick 0 to 1.0 at tick
 * 960, whose shape is set by the first point's curve.
 */
#include "document/model/AutomationLane.h"
#include "document/support/MixerTestSongs.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::point;

AutomationLane rampLane(AutomationCurve curve)
{
    // The curve sits on the first point because it shapes the segment leaving that point; the
    // point at 960 only supplies the end value.
    return tests::makeLane("lane", "t1", AutomationTarget::volume, { point(0, 0.0, curve), point(960, 1.0) });
}

TEST(AutomationLane, TargetRangesFollowTheTarget)
{
    struct Case
    {
        AutomationTarget target;
        double min;
        double max;
    };
    const Case cases[] = {
        { AutomationTarget::volume, 0.0, 2.0 },           { AutomationTarget::pan, -1.0, 1.0 },
        { AutomationTarget::sendLevel, 0.0, 2.0 },        { AutomationTarget::pluginParameter, 0.0, 1.0 },
        { AutomationTarget::midiController, 0.0, 127.0 }, { AutomationTarget::pitchBend, -1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        const auto range = automationTargetRange(c.target);
        EXPECT_EQ(range.min, c.min);
        EXPECT_EQ(range.max, c.max);
    }
    try
    {
        // An integer that names none of the listed targets must throw invalid_argument with this
        // exact text rather than yield a range.
        static_cast<void>(automationTargetRange(static_cast<AutomationTarget>(6)));
        FAIL() << "an unknown target has a range";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Unknown automation target.");
    }
}

TEST(AutomationLane, ValueAtFollowsTheCurveOfEachSegment)
{
    const auto linear = rampLane(AutomationCurve::linear);
    // Tick 480 is halfway through the 960-tick segment, giving 0.5, and tick 240 is a quarter,
    // giving 0.25. The fallback 9.0 is never used because both ticks lie inside the points.
    EXPECT_DOUBLE_EQ(linear.valueAt(480, 9.0), 0.5);
    EXPECT_DOUBLE_EQ(linear.valueAt(240, 9.0), 0.25);

    const auto smooth = rampLane(AutomationCurve::smooth);
    EXPECT_DOUBLE_EQ(smooth.valueAt(480, 9.0), 0.5);
    // Smooth leaves the midpoint at 0.5 but bends the quarter point: with t = 0.25, 3t² − 2t³ =
    // 0.1875 − 0.03125 = 0.15625.
    EXPECT_DOUBLE_EQ(smooth.valueAt(240, 9.0), 0.15625);

    const auto hold = rampLane(AutomationCurve::hold);
    // Hold keeps the first value up to tick 959 and jumps only when the next point's tick is
    // reached.
    EXPECT_EQ(hold.valueAt(0, 9.0), 0.0);
    EXPECT_EQ(hold.valueAt(959, 9.0), 0.0);
    EXPECT_EQ(hold.valueAt(960, 9.0), 1.0);
}

TEST(AutomationLane, ValueAtUsesTheFallbackBeforeThePointsAndHoldsTheLastValueAfter)
{
    auto lane = tests::makeLane("lane", "t1", AutomationTarget::pan,
                                { point(100, -0.5), point(200, 0.5), point(300, 0.25) });
    // Before the first point at 100 the fallback 0.75 is returned. At 250, halfway from 0.5 to
    // 0.25, the value is 0.375, and past 300 the last value 0.25 is held however far the tick
    // goes.
    EXPECT_EQ(lane.valueAt(99, 0.75), 0.75);
    EXPECT_EQ(lane.valueAt(100, 0.75), -0.5);
    EXPECT_DOUBLE_EQ(lane.valueAt(250, 0.75), 0.375);
    EXPECT_EQ(lane.valueAt(300, 0.75), 0.25);
    EXPECT_EQ(lane.valueAt(1'000'000, 0.75), 0.25);

    // With reading off the points are ignored, and even ticks exactly on a point return the
    // fallback.
    lane.readMode = AutomationReadMode::off;
    for (const auto tick : { 0, 100, 250, 300, 400 })
        EXPECT_EQ(lane.valueAt(tick, 0.75), 0.75) << tick;

    // A lane with no points has nothing to read, so it falls back too.
    const auto empty = tests::makeLane("empty", "t1", AutomationTarget::volume);
    EXPECT_EQ(empty.valueAt(0, 0.3), 0.3);
}

TEST(AutomationLane, InterpolationStaysBetweenTheTwoValues)
{
    const auto falling = point(0, 1.0, AutomationCurve::smooth);
    const auto low = point(1000, -1.0);
    // Steps of 7 from before the first point to after the second also cover positions outside the
    // segment, where the value must still lie between the two values.
    for (std::int64_t tick = -10; tick <= 1010; tick += 7)
    {
        const auto value = interpolateAutomation(falling, low, tick);
        EXPECT_LE(value, 1.0);
        EXPECT_GE(value, -1.0);
    }
    // The endpoints must come out exact, not merely close.
    EXPECT_EQ(interpolateAutomation(falling, low, 0), 1.0);
    EXPECT_EQ(interpolateAutomation(falling, low, 1000), -1.0);
    // Ticks of a damaged lane far apart must not overflow into nonsense.
    const auto early = point(std::numeric_limits<std::int64_t>::min(), 0.0);
    const auto late = point(std::numeric_limits<std::int64_t>::max(), 1.0);
    // The span from the int64 minimum to the maximum does not fit in int64, so subtracting the
    // ticks directly would overflow. Tick 0 lies about halfway, so the result must be finite and
    // near 0.5.
    const auto middle = interpolateAutomation(early, late, 0);
    EXPECT_TRUE(std::isfinite(middle));
    EXPECT_NEAR(middle, 0.5, 1e-9);
}

TEST(AutomationLane, ValueAtAllocatesNothing)
{
    auto lane = tests::makeLane("lane", "t1", AutomationTarget::volume);
    for (std::int64_t tick = 0; tick < 4096; tick += 16)
        lane.points.push_back(point(tick, static_cast<double>(tick % 3) * 0.5,
                                    static_cast<AutomationCurve>(tick % 3), "point"));
    {
        // The counter sees allocations, so a zero below means something.
        tests::AllocationCounter probe;
        // Copying the lane copies its point vector and each point's text, so the probe must count
        // at least one allocation.
        auto copy = lane;
        EXPECT_GT(probe.allocations(), 0u);
    }
    double sum = 0.0;
    tests::AllocationCounter counter;
    // The loop starts below the first point and runs past the last point at 4,080, so it evaluates
    // the fallback, each of the three curve values the points use, and the held tail.
    for (std::int64_t tick = -100; tick < 5000; ++tick)
        sum += lane.valueAt(tick, 0.5);
    EXPECT_EQ(counter.allocations(), 0u);
    // The points cycle through 0, 0.5 and 1.0 and the fallback is 0.5, so the sum must come out
    // positive.
    EXPECT_GT(sum, 0.0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
