/*
 * Checks the texts the transport area shows: the position in each display mode, the mode names,
 * count-in, job and plug-in scan status, the quick-take label, and the font height of the position
 * display. Position cases form a table of mode, seconds, sample rate, known end and ticks. Bars
 * cases vary ticks, and the other modes vary seconds, rate and end. Each case is run through
 * formatTransportPosition with a default meter map.
 */
#include "workspace/core/TransportTexts.h"

#include "document/time/MeterMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A negative end means the song's end is unknown. Time-to-end then shows zero, and minutes/seconds
// is not capped.
constexpr double unknownEnd = -1.0;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct PositionCase
{
    int mode;
    double seconds;
    double rate;
    double end;
    std::int64_t ticks;
    std::string expected;
};

// With 3,840 ticks per 4/4 bar and 960 per beat, 3,840×2 + 960×2 + 7 ticks is two bars, two beats
// and 7 ticks in, shown one-based as 003 : 3 : 007. Negative ticks and negative or NaN seconds
// clamp to the start.
TEST(TransportTextsTest, FormatsEveryDisplayMode)
{
    const MeterMap fourFour;
    // Sample frames fall back to 44,100 Hz for a zero or NaN rate (2 s gives 88,200) and clamp to
    // the int64 maximum. 62.5 s is 00:01:02 plus 0.5 × 30 = 15 frames. Unknown modes act as the
    // nearest one: 9 as time-to-end and −4 as bars.
    const std::vector<PositionCase> cases {
        { 0, 0.0, 44'100.0, unknownEnd, 0, "001 : 1 : 000" },
        { 0, 2.5, 44'100.0, unknownEnd, 3'840 * 2 + 960 * 2 + 7, "003 : 3 : 007" },
        // Far past any song: the bar counter stops at its ceiling instead of wrapping.
        { 0, 0.0, 44'100.0, unknownEnd, std::numeric_limits<std::int64_t>::max(), "30001 : 1 : 000" },
        { 0, 0.0, 44'100.0, unknownEnd, -500, "001 : 1 : 000" },
        { 1, 65.25, 44'100.0, unknownEnd, 0, "01:05.250" },
        { 1, nan, 44'100.0, unknownEnd, 0, "00:00.000" },
        { 1, -3.0, 44'100.0, unknownEnd, 0, "00:00.000" },
        { 1, 7'200.0, 44'100.0, unknownEnd, 0, "120:00.000" },
        { 1, 80.0, 44'100.0, 70.0, 0, "01:10.000" }, // capped at a known end
        { 2, 65.25, 44'100.0, unknownEnd, 0, "65.250 s" },
        { 3, 2.0, 0.0, unknownEnd, 0, "88200" },
        { 3, 2.0, nan, unknownEnd, 0, "88200" },
        { 3, 2.0, 48'000.0, unknownEnd, 0, "96000" },
        { 3, 1.0e300, 48'000.0, unknownEnd, 0, "9223372036854775807" },
        { 4, 62.5, 44'100.0, unknownEnd, 0, "00:01:02:15" },
        { 4, 3'723.0, 44'100.0, unknownEnd, 0, "01:02:03:00" },
        { 4, 0.7, 44'100.0, unknownEnd, 0, "00:00:00:21" }, // 0.7 x 30 lands just under 21
        { 5, 65.25, 44'100.0, unknownEnd, 0, "-00:00.000" },
        { 5, 65.25, 44'100.0, 70.0, 0, "-00:04.750" },
        { 5, 90.0, 44'100.0, 70.0, 0, "-00:00.000" },
        { 5, inf, 44'100.0, inf, 0, "-00:00.000" },
        { 9, 65.25, 44'100.0, 70.0, 0, "-00:04.750" },
        { -4, 0.0, 44'100.0, unknownEnd, 0, "001 : 1 : 000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " at " + std::to_string(c.seconds));
        EXPECT_EQ(formatTransportPosition(fourFour, c.mode, c.seconds, c.rate, c.end, c.ticks), c.expected);
    }
}

TEST(TransportTextsTest, BarsFollowTheMeterMap)
{
    MeterPoint threeBeats;
    threeBeats.numerator = 3;
    // Only the numerator is set. As the comment below says, the map is 3/4, so a bar is 3 × 960 =
    // 2,880 ticks.
    const MeterMap threeFour = buildMeterMap({ threeBeats });
    // One 3/4 bar is 2,880 ticks: tick 2,880 starts bar 2.
    EXPECT_EQ(formatTransportPosition(threeFour, 0, 0.0, 44'100.0, unknownEnd, 2'880), "002 : 1 : 000");
    // The last tick of bar 1: beat 3 starts at 1,920, and 2,879 − 1,920 = 959.
    EXPECT_EQ(formatTransportPosition(threeFour, 0, 0.0, 44'100.0, unknownEnd, 2'879), "001 : 3 : 959");
}

TEST(TransportTextsTest, NamesEachModeAndClampsUnknownOnes)
{
    EXPECT_EQ(transportDisplayModeName(0), "BARS / BEATS / TICKS");
    EXPECT_EQ(transportDisplayModeName(1), "MINUTES / SECONDS");
    EXPECT_EQ(transportDisplayModeName(2), "SECONDS");
    EXPECT_EQ(transportDisplayModeName(3), "SAMPLE FRAMES");
    EXPECT_EQ(transportDisplayModeName(4), "TIMECODE / 30 FPS");
    EXPECT_EQ(transportDisplayModeName(5), "TIME TO END");
    // Out-of-range modes clamp: 9 names the last mode and −1 the first.
    EXPECT_EQ(transportDisplayModeName(9), "TIME TO END");
    EXPECT_EQ(transportDisplayModeName(-1), "BARS / BEATS / TICKS");
}

TEST(TransportTextsTest, CountInShowsTheSecondsLeft)
{
    EXPECT_EQ(countInRemainingText(1.5), "1.5 s");
    // One decimal place: 0.04 shows as 0.0, and NaN is shown as zero.
    EXPECT_EQ(countInRemainingText(0.04), "0.0 s");
    EXPECT_EQ(countInRemainingText(nan), "0.0 s");
    EXPECT_EQ(countInCaption, "COUNT-IN");
}

TEST(TransportTextsTest, StatusLineTextsForJobsAndScans)
{
    // 0.999 shows 99%, so the percentage is truncated rather than rounded. NaN shows 0%.
    EXPECT_EQ(jobProgressStatusText("Saving project", 0.999), "Saving project  99%  - Escape cancels");
    EXPECT_EQ(jobProgressStatusText("Saving project", 1.0), "Saving project  100%  - Escape cancels");
    EXPECT_EQ(jobProgressStatusText("Opening project", nan), "Opening project  0%  - Escape cancels");
    // Non-ASCII bytes in the plug-in file name pass through unchanged.
    EXPECT_EQ(pluginScanStatusText("Dr\xc3\xa4hte.vst3", 3, 10), "Scanning Dr\xc3\xa4hte.vst3  3/10");
}

TEST(TransportTextsTest, QuickTakeLabelDependsOnWidthUnlessRecording)
{
    // The longer label needs a width of at least 1,180. While recording, the label is "Stop Audio"
    // at any width.
    EXPECT_EQ(quickTakeButtonText(false, 1'179), "Quick take");
    EXPECT_EQ(quickTakeButtonText(false, 1'180), "Quick audio take");
    EXPECT_EQ(quickTakeButtonText(true, 600), "Stop Audio");
    EXPECT_EQ(quickTakeButtonText(true, 2'000), "Stop Audio");
}

TEST(TransportTextsTest, PositionFontShrinksToFitWithinItsBounds)
{
    EXPECT_FLOAT_EQ(positionFontHeight(208, 100.0f), 18.0f); // room to spare: never above 18
    EXPECT_FLOAT_EQ(positionFontHeight(128, 160.0f), 13.5f); // 18 x 120 / 160
    EXPECT_FLOAT_EQ(positionFontHeight(20, 400.0f), 10.0f);  // never below 10
    EXPECT_FLOAT_EQ(positionFontHeight(0, 0.0f), 18.0f);     // degenerate sizes stay legible
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
