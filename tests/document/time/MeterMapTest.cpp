/*
 * Tests building a meter map from meter points. It covers the default 4/4 map, bars cut short by a
 * mid-bar change, sorting with duplicate ticks, refusal messages and the point-count limit. It
 * also covers where clicks fall for groups and compound meters, position text, and clamping of
 * negative or huge inputs. The map's bar numbers from barAtTick, tickAtBar and barBeatTickAt count
 * from zero, while positionText counts from one.
 */
#include "document/time/MeterMap.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

MeterPoint meter(std::int64_t tick, std::int32_t numerator, std::int32_t denominator,
                 std::vector<std::int32_t> groups = {})
{
    return MeterPoint { tick, numerator, denominator, std::move(groups) };
}

// The "accepted" marker is distinct from every refusal text, and exceptions other than
// std::invalid_argument escape.
std::string refusal(const std::vector<MeterPoint>& points)
{
    try
    {
        (void)buildMeterMap(points);
    }
    catch (const std::invalid_argument& e)
    {
        return e.what();
    }
    return "accepted";
}

TEST(MeterMap, EmptyListIsFourFourThroughout)
{
    // An empty list becomes a single 4/4 point at tick 0.
    const auto map = buildMeterMap({});
    ASSERT_EQ(map.points().size(), 1u);
    EXPECT_EQ(map.points()[0], meter(0, 4, 4));
    // Bars count from zero: bar 10 starts at 10 × 3,840.
    EXPECT_EQ(map.tickAtBar(10), 38'400);
    EXPECT_EQ(map.barAtTick(38'399), 9);
    EXPECT_EQ(map.barAtTick(38'400), 10);
    EXPECT_EQ(map.nextBarStart(100), 3840);
    EXPECT_EQ(map.positionText(0), "1.1.0");
    // 6,240 is 3,840 + 2 × 960 + 480, which reads one-based as bar 2, beat 3, tick 480.
    EXPECT_EQ(map.positionText(6240), "2.3.480");
}

TEST(MeterMap, AChangeInsideABarEndsThatBarEarly)
{
    // The 3/4 change at 5,000 lands inside bar 1, which spans 3,840 to 7,680. Bar 1 is cut to
    // 1,160 ticks and bar 2 starts at 5,000.
    const auto map = buildMeterMap({ meter(0, 4, 4), meter(5000, 3, 4) });
    // The first bar index of each point: 0 for the 4/4 point and 2 for the 3/4 point.
    EXPECT_EQ(map.firstBarIndexes(), (std::vector<std::int32_t> { 0, 2 }));
    EXPECT_EQ(map.barAtTick(4000), 1);
    EXPECT_EQ(map.tickAtBar(1), 3840);
    EXPECT_EQ(map.tickAtBar(2), 5000);
    // One 3/4 bar of 2,880 ticks after 5,000 gives 7,880.
    EXPECT_EQ(map.tickAtBar(3), 7880);
    EXPECT_EQ(map.nextBarStart(4000), 5000);
    EXPECT_EQ(map.pointAt(4999).numerator, 4);
    EXPECT_EQ(map.pointAt(5000).numerator, 3);
}

TEST(MeterMap, ListIsNormalisedWithTheLastPointAtATickWinning)
{
    // Points are sorted by tick. Of the two at 3,840, the later one in the list (5/4) wins, and a
    // 4/4 point is added at tick 0.
    const auto map = buildMeterMap({ meter(7680, 6, 8), meter(3840, 3, 4), meter(3840, 5, 4) });
    ASSERT_EQ(map.points().size(), 3u) << "a 4/4 point is put at tick 0";
    EXPECT_EQ(map.points()[0], meter(0, 4, 4));
    EXPECT_EQ(map.points()[1], meter(3840, 5, 4));
    EXPECT_EQ(map.points()[2], meter(7680, 6, 8));

    // The in-place form keeps the last point at each tick, 4/4 at 0 and 3/4 at 10, and adds no
    // point of its own.
    std::vector<MeterPoint> points { meter(10, 1, 4), meter(0, 2, 4), meter(10, 3, 4), meter(0, 4, 4) };
    normalizeMeterPoints(points);
    EXPECT_EQ(points, (std::vector<MeterPoint> { meter(0, 4, 4), meter(10, 3, 4) }));
}

TEST(MeterMap, InvalidPointsAreRefusedWithTheirMessages)
{
    const std::string invalid =
        "Invalid meter: use 1\u201364 beats and a power-of-two denominator through 64.";
    // The numerator must be 1 to 64 and the denominator a power of two up to 64. The tick must lie
    // between 0 and 115,200,000. Each case breaks one of these bounds.
    EXPECT_EQ(refusal({ meter(0, 0, 4) }), invalid);
    EXPECT_EQ(refusal({ meter(0, 65, 4) }), invalid);
    EXPECT_EQ(refusal({ meter(0, 4, 12) }), invalid);
    EXPECT_EQ(refusal({ meter(0, 4, 128) }), invalid);
    EXPECT_EQ(refusal({ meter(0, 4, 0) }), invalid);
    EXPECT_EQ(refusal({ meter(115'200'001, 4, 4) }), invalid);
    EXPECT_EQ(refusal({ meter(-1, 4, 4) }), invalid);
    // Groups 3+3+3 add up to 9, not 6.
    EXPECT_EQ(refusal({ meter(0, 6, 8, { 3, 3, 3 }) }), "Meter click groups must add to the numerator.");
    // A zero group is refused as a bad grouping even though the groups add up to 6.
    EXPECT_EQ(refusal({ meter(0, 6, 8, { 0, 6 }) }), "Invalid meter click grouping.");
    // A single group of 7 in a 6/8 bar gets the grouping message, not the sum message.
    EXPECT_EQ(refusal({ meter(0, 6, 8, { 7 }) }), "Invalid meter click grouping.");
    EXPECT_EQ(refusal({ meter(0, 7, 8, { 2, 2 }) }), "Meter click groups must add to the numerator.");
    // The bound values themselves are accepted: the highest tick, 64/64, and 1/1.
    EXPECT_EQ(refusal({ meter(115'200'000, 64, 64, { 32, 32 }) }), "accepted");
    EXPECT_EQ(refusal({ meter(0, 1, 1) }), "accepted");

    // The count check refuses 65,537 default points with its own message.
    EXPECT_EQ(refusal(std::vector<MeterPoint>(65'537)), "Meter maps support at most 65,536 points.");
    std::vector<MeterPoint> full;
    // Every point sits above tick 0, so the map adds a tick-0 point and ends with 65,537 points.
    for (std::int64_t i = 1; i <= 65'536; ++i)
        full.push_back(meter(i * 1000, 4, 4));
    const auto map = buildMeterMap(full);
    EXPECT_EQ(map.points().size(), 65'537u) << "the inserted tick-0 point comes on top of the limit";
}

TEST(MeterMap, ClickPlacementFollowsGroupsAndCompoundBeats)
{
    // Ungrouped 6/8 clicks on dotted quarters of 3 × 480 = 1,440 ticks. Tick 1,500 falls in the
    // second span, yet the beat length stays one eighth.
    const auto plain = buildMeterMap({ meter(0, 6, 8) });
    EXPECT_EQ(plain.beatStartAtOrBefore(1500), 1440);
    EXPECT_EQ(plain.beatSpanAt(1500), 1440);
    EXPECT_EQ(plain.beatLengthAt(1500), 480);

    // Groups of two eighths give 960-tick spans, and tick 1,500 falls in the span starting at 960.
    const auto grouped = buildMeterMap({ meter(0, 6, 8, { 2, 2, 2 }) });
    EXPECT_EQ(grouped.beatStartAtOrBefore(1500), 960);
    EXPECT_EQ(grouped.beatSpanAt(1500), 960);

    // Groups 2, 2 and 3 start at 0, 960 and 1,920. The last span is 1,440 ticks, and a bar is
    // 3,360 ticks long.
    const auto uneven = buildMeterMap({ meter(0, 7, 8, { 2, 2, 3 }) });
    EXPECT_EQ(uneven.beatStartAtOrBefore(1919), 960);
    EXPECT_EQ(uneven.beatStartAtOrBefore(1920), 1920);
    EXPECT_EQ(uneven.beatSpanAt(2000), 1440);
    EXPECT_EQ(uneven.beatStartAtOrBefore(3360 + 100), 3360) << "second bar";

    // Three eighths are clicked one by one, 480 ticks apart.
    const auto threeEight = buildMeterMap({ meter(0, 3, 8) });
    EXPECT_EQ(threeEight.beatSpanAt(700), 480) << "3/8 is not compound";
    EXPECT_EQ(threeEight.beatStartAtOrBefore(700), 480);
}

TEST(MeterMap, PositionsCountDenominatorBeats)
{
    const auto map = buildMeterMap({ meter(0, 6, 8) });
    // A 6/8 bar is 2,880 ticks. The zero-based result {1, 5, 17} reads one-based as "2.6.17".
    EXPECT_EQ(map.barBeatTickAt(2880 + 5 * 480 + 17), (BarBeatTick { 1, 5, 17 }));
    EXPECT_EQ(map.positionText(2880 + 5 * 480 + 17), "2.6.17");
}

TEST(MeterMap, NegativeAndHugeInputsAreClamped)
{
    // After one 4/4 bar, 1/64 makes bars of 960 / 16 = 60 ticks.
    const auto map = buildMeterMap({ meter(0, 4, 4), meter(3840, 1, 64) });
    // Negative ticks and bars clamp to the start of the map and its first point.
    EXPECT_EQ(map.barAtTick(-100), 0);
    EXPECT_EQ(map.tickAtBar(-3), 0);
    EXPECT_EQ(map.barBeatTickAt(-100), (BarBeatTick { 0, 0, 0 }));
    EXPECT_EQ(map.pointAt(-5).numerator, 4);

    // Bars of 60 ticks: a tick far past the arrangement would overflow a 32-bit bar number.
    constexpr auto maxInt64 = std::numeric_limits<std::int64_t>::max();
    // The bar number clamps at the 32-bit maximum instead of wrapping.
    EXPECT_EQ(map.barAtTick(maxInt64), std::numeric_limits<std::int32_t>::max());
    // Bar 0 is the 3,840-tick 4/4 bar, and every later bar adds 60 ticks.
    EXPECT_EQ(map.tickAtBar(std::numeric_limits<std::int32_t>::max()),
              3840 + std::int64_t { 60 } * (std::numeric_limits<std::int32_t>::max() - 1));
    // Far past the arrangement, the next bar start still lies after the given tick.
    EXPECT_GT(map.nextBarStart(200'000'000'000), 200'000'000'000);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
