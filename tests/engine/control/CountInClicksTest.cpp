/*
 * Checks fillCountInClicks against hand-computed click tables. The function writes click offsets
 * in samples, downbeat flags, the click count and the count-in length into a TransportState, and
 * it returns the same length it stores.
 */
#include "engine/control/CountInClicks.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

struct CountInCase
{
    const char* name;
    MeterPoint meter;
    unsigned int bars;
    std::vector<std::int64_t> offsets;
    std::vector<std::uint8_t> downbeats;
    std::int64_t length;
};

MeterPoint meter(int numerator, int denominator, std::vector<std::int32_t> groups = {})
{
    MeterPoint point;
    point.numerator = numerator;
    point.denominator = denominator;
    point.clickGroups = std::move(groups);
    return point;
}

// 120 BPM at 48 kHz: a quarter is 24,000 samples, an eighth 12,000.
TEST(CountInClicks, FollowsTheMeterAndItsClickGroups)
{
    // In 6/8 the clicks fall on dotted quarters: three eighths = 36,000 samples, two per bar. In
    // 7/8 grouped 2, 2, 3 the clicks fall at 0, 24,000, 48,000 and then 84,000. That last offset
    // is the bar length, 7 × 12,000 samples. The third group spans 36,000 samples, which closes
    // the bar.
    const std::vector<CountInCase> cases {
        { "two bars of 4/4",
          meter(4, 4),
          2,
          { 0, 24000, 48000, 72000, 96000, 120000, 144000, 168000 },
          { 1, 0, 0, 0, 1, 0, 0, 0 },
          192000 },
        { "6/8 clicks on dotted quarters",
          meter(6, 8),
          2,
          { 0, 36000, 72000, 108000 },
          { 1, 0, 1, 0 },
          144000 },
        { "3/8 is not compound: three clicks", meter(3, 8), 1, { 0, 12000, 24000 }, { 1, 0, 0 }, 36000 },
        { "7/8 grouped 2, 2, 3",
          meter(7, 8, { 2, 2, 3 }),
          2,
          { 0, 24000, 48000, 84000, 108000, 132000 },
          { 1, 0, 0, 1, 0, 0 },
          168000 },
        { "one bar of 3/4", meter(3, 4), 1, { 0, 24000, 48000 }, { 1, 0, 0 }, 72000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TransportState state;
        const std::int64_t length = fillCountInClicks(state, c.meter, 120.0, 48000.0, c.bars);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(state.countInLength, c.length);
        // Asserting the count first keeps the loop from reading entries the function never wrote.
        ASSERT_EQ(state.clickCount, static_cast<std::int32_t>(c.offsets.size()));
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
        {
            EXPECT_EQ(state.clickOffsets[i], c.offsets[i]) << i;
            EXPECT_EQ(state.downbeats[i], c.downbeats[i]) << i;
        }
    }
}

TEST(CountInClicks, TwoBarsOfTheWidestMeterFitTheTable)
{
    TransportState state;
    // A 64th at 120 BPM lasts 24,000 / 16 = 1,500 samples. Two bars of 64 give 128 clicks and a
    // length of 128 × 1,500 = 192,000.
    fillCountInClicks(state, meter(64, 64), 120.0, 48000.0, 2);
    EXPECT_EQ(state.clickCount, 128);
    EXPECT_EQ(state.clickOffsets[127], 127 * 1500); // a 64th at 120 BPM
    EXPECT_EQ(state.countInLength, 192000);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
