/*
 * Checks the loop ruler's pure rules in table form. snapTickWithin clamps a tick into the
 * arrangement before rounding it to a grid. loopDragRange turns a press and the current pointer
 * tick into a loop range according to the drag mode. barGridLines picks which bar lines and
 * numbers to draw for a span of pixels at a given scale. The cases pin down the edges: non-finite
 * input, empty arrangements, ranges clipped at the song end, and grids wider than the song.
 */
#include "workspace/timeline/LoopRulerRules.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// This is 32 × 3,840 ticks, the 4/4 bar length that the bar-line tests below also assume.
constexpr std::int64_t songEnd = 122'880; // 32 bars of 4/4
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(LoopRulerRulesTest, SnappingStaysInsideTheArrangementAndRoundsHalvesAwayFromZero)
{
    struct Case
    {
        double tick;
        std::int64_t limit;
        std::int64_t grid;
        std::int64_t expected;
    };
    const std::vector<Case> cases {
        { 120.0, songEnd, 240, 240 },   // half-way goes up
        { 119.9, songEnd, 240, 0 },     //
        { 1'234.6, songEnd, 1, 1'235 }, // free timing
        { 1'234.6, songEnd, 0, 1'235 }, // grids below 2 count as 1
        { -500.0, songEnd, 240, 0 },    // clamped before snapping
        { 200'000.0, songEnd, 240, songEnd },
        { 122'870.0, songEnd, 7'000, songEnd }, // a snap past the end comes back to it
        { nan, songEnd, 240, 0 },
        { std::numeric_limits<double>::infinity(), songEnd, 240, 0 },
        { 500.0, 0, 240, 0 }, // an empty arrangement
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapTickWithin(c.tick, c.limit, c.grid), c.expected) << c.tick << " grid " << c.grid;
}

// Modes as used here: 0 draws a new range, 1 moves the press range, 2 drags its start edge and 3
// drags its end edge; any other mode gives no range. A range that would be empty is widened by one
// grid step toward the drag and then clipped, or held one tick wide when an edge crosses the
// other. Tracing "move right": 960 + (1,130 − 1,000) = 1,090, which snaps to 1,200, and the
// 960-tick length is kept.
TEST(LoopRulerRulesTest, ADragDrawsMovesOrResizesTheRangeWithinTheArrangement)
{
    using Range = TimelineLoopRange;
    struct Case
    {
        const char* what;
        int mode;
        Range pressRange;
        double press;
        double current;
        std::int64_t grid;
        std::optional<Range> expected;
    };
    // Spans the whole arrangement and serves as the press range for the draw cases.
    const Range none { 0, songEnd };
    const Range bar { 960, 1'920 };
    const std::vector<Case> cases {
        { "new range, snapped", 0, none, 100, 500, 240, Range { 0, 480 } },
        { "new range, free timing", 0, none, 100, 500, 1, Range { 100, 500 } },
        { "backwards", 0, none, 500, 100, 240, Range { 0, 480 } },
        { "one point, leftwards", 0, none, 250, 245, 240, Range { 0, 240 } },
        { "one point, rightwards", 0, none, 1'000, 1'000, 240, Range { 960, 1'200 } },
        { "one point at the end", 0, none, songEnd, songEnd, 240, Range { 122'640, songEnd } },
        { "past the end is clipped", 0, none, 120'000, 200'000, 240, Range { 120'000, songEnd } },
        { "a grid wider than the song", 0, none, 10, 10, 1'000'000, Range { 0, songEnd } },
        { "start edge past the end", 2, bar, 960, 5'000, 240, Range { 1'919, 1'920 } },
        { "start edge", 2, bar, 960, 500, 240, Range { 480, 1'920 } },
        { "end edge before the start", 3, bar, 1'920, 0, 240, Range { 960, 961 } },
        { "move right", 1, bar, 1'000, 1'130, 240, Range { 1'200, 2'160 } },
        { "move left past 0", 1, bar, 6'000, 1'000, 240, Range { 0, 960 } },
        { "move past the end", 1, bar, 0, 1.0e12, 240, Range { songEnd - 960, songEnd } },
        { "press range outside the song", 1, Range { 0, songEnd + 1 }, 0, 100, 240, std::nullopt },
        { "empty press range", 2, Range { 960, 960 }, 0, 100, 240, std::nullopt },
        { "unknown mode", 4, bar, 0, 100, 240, std::nullopt },
        { "not finite", 0, none, nan, 100, 240, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loopDragRange(c.mode, c.pressRange, c.press, c.current, songEnd, c.grid), c.expected);
    }
    // A limit of 0 rejects even a drag that is valid in the 32-bar song.
    EXPECT_EQ(loopDragRange(0, none, 0, 100, 0, 240), std::nullopt) << "an empty arrangement";
}

// At 0.001 px per tick, lines fall on every fourth bar and numbers on every sixteenth, with bars
// counted from 0 at tick 0. The last line is bar 260 at 998,400 ticks, the last 4/4 bar start
// within 1,000 px = 1,000,000 ticks. That gives 66 lines, 17 of them numbered (bars 0, 16, …,
// 256).
TEST(LoopRulerRulesTest, BarLinesThinOutSoTheyAndTheirNumbersStayApart)
{
    Song song;
    const auto lines = barGridLines(song, 0.0, 1'000.0, 0.001); // a 4/4 bar is 3.84 px
    ASSERT_EQ(lines.size(), 66u);
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].bar, static_cast<int>(i) * 4);
        EXPECT_EQ(lines[i].startTick, static_cast<std::int64_t>(i) * 4 * 3'840);
        EXPECT_EQ(lines[i].labelled, lines[i].bar % 16 == 0);
    }
    EXPECT_EQ(lines.back().bar, 260);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const BarGridLine& line) { return line.labelled; }), 17);

    // Wide bars: every bar, every one numbered; a span that starts mid-bar begins at its bar.
    const auto near = barGridLines(song, 500.0, 1'000.0, 0.1);
    // Pixels 500 to 1,000 at 0.1 px per tick are ticks 5,000 to 10,000. The first line is bar 1 at
    // 3,840, whose bar contains tick 5,000, and the last is bar 2 at 7,680, since bar 3 starts at
    // 11,520.
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near.front(), (BarGridLine { 1, 3'840, true }));
    EXPECT_EQ(near.back().bar, 2);

    // A single 3/4 meter from tick 0 makes every bar 2,880 ticks long.
    song.meters = { { 0, 3, 4, {} } };
    const auto waltz = barGridLines(song, 0.0, 100.0, 0.01); // 3/4 bars of 28.8 px
    ASSERT_GE(waltz.size(), 2u);
    EXPECT_EQ(waltz[1].startTick, 2'880);

    // Each of these gives no lines: a NaN bound or scale, a zero or negative scale, or a span
    // whose first pixel lies after its last.
    for (const auto& [first, last, scale] :
         { std::tuple { nan, 10.0, 0.1 }, std::tuple { 0.0, nan, 0.1 }, std::tuple { 0.0, 10.0, 0.0 },
           std::tuple { 0.0, 10.0, -1.0 }, std::tuple { 0.0, 10.0, nan }, std::tuple { 20.0, 10.0, 0.1 } })
        EXPECT_TRUE(barGridLines(song, first, last, scale).empty()) << first << " " << last << " " << scale;
}

// At 1 px per tick, a span of 1e12 px reaches far past timelineTickLimit. The lines stop at the
// last 4/4 bar start at or below that limit, which integer division yields.
TEST(LoopRulerRulesTest, BarLinesStopAtTheFurthestTickOfTheArrangement)
{
    Song song;
    const auto lines = barGridLines(song, 0.0, 1.0e12, 1.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.back().startTick, timelineTickLimit);
    EXPECT_EQ(lines.back().startTick, timelineTickLimit / 3'840 * 3'840);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
