/*
 * Checks copyAutomationRange, which copies the part of a lane between two ticks as points shifted
 * so that the range starts at tick 0. A linear ramp cut at an edge gets an interpolated point, a
 * cut smooth ramp is sampled once per tick as linear points, values past the last point hold, and
 * empty ranges, damaged lanes and copies of over one million points are refused.
 * appendCopiedAutomationPoint is checked on its own for its same-tick rule and that limit.
 */
#include "document/mixer/AutomationRangeCopy.h"
#include "document/support/MixerTestSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeLane;
using tests::point;

// Returns the refusal message, or an empty string when the copy succeeds.
std::string refusalOf(const AutomationLane& lane, std::int64_t start, std::int64_t end)
{
    try
    {
        static_cast<void>(copyAutomationRange(lane, start, end));
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

TEST(AutomationRangeCopy, ALinearRampIsCutAtTheRangeEdges)
{
    const auto lane = makeLane(
        "lane", "t1", AutomationTarget::volume,
        { point(0, 0.0, AutomationCurve::linear, "a"), point(1920, 1.0, AutomationCurve::linear, "b") });
    // At ticks 480 and 1,440 the 0-to-1 ramp over 1,920 ticks is at 0.25 and 0.75; shifted by 480
    // they land on ticks 0 and 960.
    const auto copy = copyAutomationRange(lane, 480, 1440);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0], point(0, 0.25));
    EXPECT_EQ(copy[1], point(960, 0.75));
}

TEST(AutomationRangeCopy, ACutSmoothRampIsSampledPerTick)
{
    const auto lane =
        makeLane("lane", "t1", AutomationTarget::volume,
                 { point(0, 0.0, AutomationCurve::smooth), point(960, 1.0, AutomationCurve::hold) });
    // Cutting the smooth segment at 480 cannot keep it as one smooth pair, so ticks 0 to 480
    // inclusive give 481 linear samples.
    const auto copy = copyAutomationRange(lane, 0, 480);
    ASSERT_EQ(copy.size(), 481u);
    for (std::size_t i = 0; i < copy.size(); ++i)
    {
        EXPECT_EQ(copy[i].tick, static_cast<std::int64_t>(i));
        EXPECT_EQ(copy[i].curve, AutomationCurve::linear);
        EXPECT_EQ(copy[i].value, lane.valueAt(static_cast<std::int64_t>(i), 0.0));
    }
    // 240 is a quarter of the segment, and 3 × 0.25² − 2 × 0.25³ = 0.15625 matches the sampled
    // value.
    EXPECT_DOUBLE_EQ(copy[240].value, 0.15625);

    // The whole segment keeps its smooth shape as two points.
    const auto whole = copyAutomationRange(lane, 0, 960);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0], point(0, 0.0, AutomationCurve::smooth));
    EXPECT_EQ(whole[1], point(960, 1.0, AutomationCurve::hold));
}

TEST(AutomationRangeCopy, RangesOutsideThePoints)
{
    const auto lane = makeLane("lane", "t1", AutomationTarget::pan,
                               { point(1000, -0.5), point(2000, 0.5, AutomationCurve::hold) });
    // Before the first point there is nothing to copy.
    EXPECT_TRUE(copyAutomationRange(lane, 0, 999).empty());
    // Past the last point its held value 0.5 fills the range, marked by hold points at both ends.
    const auto after = copyAutomationRange(lane, 3000, 3500);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], point(0, 0.5, AutomationCurve::hold));
    EXPECT_EQ(after[1], point(500, 0.5, AutomationCurve::hold));
    EXPECT_TRUE(copyAutomationRange(makeLane("empty", "t1", AutomationTarget::pan), 0, 10).empty());
}

TEST(AutomationRangeCopy, ARangeOverSeveralPointsJoinsSegmentsAtSharedTicks)
{
    const auto lane = makeLane("lane", "t1", AutomationTarget::volume,
                               { point(0, 0.0), point(100, 1.0, AutomationCurve::hold), point(200, 0.5) });
    // At tick 50 the first ramp is halfway to 1.0; ticks 100 and 200 shift to 50 and 150, and the
    // end at 300 carries the last value 0.5 to 250.
    const auto copy = copyAutomationRange(lane, 50, 300);
    ASSERT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy[0], point(0, 0.5));
    EXPECT_EQ(copy[1], point(50, 1.0, AutomationCurve::hold));
    EXPECT_EQ(copy[2], point(150, 0.5));
    EXPECT_EQ(copy[3], point(250, 0.5));
}

TEST(AutomationRangeCopy, RefusesEmptyRangesAndDamagedLanes)
{
    const auto lane = makeLane("lane", "t1", AutomationTarget::volume, { point(0, 0.0), point(10, 1.0) });
    EXPECT_EQ(refusalOf(lane, 10, 10), "Choose a nonempty automation range.");
    // A negative start gets the same message as an empty range.
    EXPECT_EQ(refusalOf(lane, -1, 10), "Choose a nonempty automation range.");

    auto twice = lane;
    // Two points on one tick.
    twice.points[1].tick = 0;
    EXPECT_EQ(refusalOf(twice, 0, 10), "Cannot copy damaged automation points.");
    auto notFinite = lane;
    notFinite.points[0].value = std::numeric_limits<double>::infinity();
    EXPECT_EQ(refusalOf(notFinite, 0, 10), "Cannot copy damaged automation points.");
    auto badCurve = lane;
    // 5 is no named curve and gets its own message.
    badCurve.points[0].curve = static_cast<AutomationCurve>(5);
    EXPECT_EQ(refusalOf(badCurve, 0, 10), "Unknown automation point curve.");
}

TEST(AutomationRangeCopy, RefusesASampledCopyOfMoreThanAMillionPoints)
{
    const auto lane = makeLane("lane", "t1", AutomationTarget::volume,
                               { point(0, 0.0, AutomationCurve::smooth), point(3'000'000, 1.0) });
    // Ticks 1 to 1,000,000 sample 1,000,000 points, and the range end adds one more.
    EXPECT_EQ(refusalOf(lane, 1, 1'000'001),
              "Copied smooth automation exceeds one million points. Choose a shorter range.");
    // One tick shorter gives exactly one million points, which is accepted.
    EXPECT_EQ(copyAutomationRange(lane, 1, 1'000'000).size(), 1'000'000u);

    std::vector<AutomationPoint> full;
    for (std::int64_t tick = 0; tick < 1'000'000; ++tick)
        appendCopiedAutomationPoint(full, 0, tick, 0.0, AutomationCurve::linear);
    appendCopiedAutomationPoint(full, 0, 999'999, 1.0, AutomationCurve::hold); // replaces the last one
    EXPECT_EQ(full.back(), point(999'999, 1.0, AutomationCurve::hold));
    // Only a new tick adds a point, and the 1,000,001st is refused.
    EXPECT_THROW(appendCopiedAutomationPoint(full, 0, 1'000'000, 0.0, AutomationCurve::linear),
                 std::invalid_argument);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
