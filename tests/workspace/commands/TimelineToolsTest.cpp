/*
 * Checks the timeline's pure helpers: the tool table, snapping to a grid, folder-row indents, how
 * long a painted pattern may be, and the conversions between pixels, ticks, seconds and positions
 * inside a take. Tests that need time build a fixed 120 BPM song and a TakeSpan whose length is
 * counted in ticks or, for a recorded take, in sample frames. Frame takes go through song seconds,
 * so their results depend on the tempo map as well as on the tick range.
 */
#include "workspace/commands/TimelineTools.h"

#include "document/model/Song.h"
#include "shell/ToolTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// 120 BPM throughout: 1,920 ticks a second; eight 4/4 bars end at tick 30,720 (16 s).
Song steadySong()
{
    Song song;
    song.tempoMode = TempoMode::fixed;
    song.settings.tempo = 120.0;
    song.arrangementBars = 8;
    return song;
}

// Length counts ticks, taken from the span itself.
TakeSpan tickTake(std::int64_t start, std::int64_t end)
{
    TakeSpan take;
    take.startTick = start;
    take.endTick = end;
    take.length = static_cast<std::uint64_t>(end - start);
    return take;
}

// Here length counts sample frames at the given rate, and startSeconds ties the take to song time.
TakeSpan frameTake(std::int64_t start, std::int64_t end, double startSeconds, std::uint64_t length,
                   double rate)
{
    TakeSpan take = tickTake(start, end);
    take.startSeconds = startSeconds;
    take.length = length;
    take.sampleRate = rate;
    take.countsFrames = true;
    return take;
}

TEST(TimelineToolsTest, ToolNumbersFindTheirTableRows)
{
    const struct
    {
        int number;
        std::string name;
        bool audioOnly;
    } cases[] {
        { 1, "Select", false },           { 2, "Trim", false },     { 3, "Fade", true },
        { 4, "Scissors / Split", false }, { 5, "Erase", false },    { 6, "Move", false },
        { 7, "Slip source", true },       { 8, "Clip gain", true }, { 9, "Loop / Repeat", true },
        { 10, "Time stretch", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.number);
        // A null result would stop this case before the name is read.
        const auto* tool = timelineToolByNumber(c.number);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->name, c.name);
        EXPECT_EQ(timelineToolNeedsAudioTrack(c.number), c.audioOnly);
    }
    // Tool numbers run from 1 to 10; anything outside gives no row, no audio-track requirement and
    // an empty status text.
    EXPECT_EQ(timelineToolByNumber(0), nullptr);
    EXPECT_EQ(timelineToolByNumber(11), nullptr);
    EXPECT_FALSE(timelineToolNeedsAudioTrack(11));
    EXPECT_EQ(timelineToolStatusText(11), "");
}

TEST(TimelineToolsTest, StatusTextNamesTheCopyModifierOfThisPlatform)
{
    const std::string move = timelineToolStatusText(6);
    EXPECT_EQ(move, "Move \xe2\x80\x94 Drag clip bodies to move them. Ctrl-drag makes a copy.");
    EXPECT_EQ(move.find("Option-drag"), std::string::npos);
    EXPECT_EQ(timelineToolStatusText(5),
              "Erase \xe2\x80\x94 Click a clip to remove its placement. Undo restores it.");
}

TEST(TimelineToolsTest, SnapsToTheNearestGridLineNeverBelowZero)
{
    const struct
    {
        double tick;
        std::int64_t grid;
        std::int64_t expected;
    } cases[] {
        { -100.0, 240, 0 }, { 120.0, 240, 240 }, { 119.9, 240, 0 },          { 1'000.0, 240, 960 },
        { 7.4, 0, 7 },      { 7.5, -5, 8 },      { 1.0e30, 240, INT64_MAX },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.tick) + " on " + std::to_string(c.grid));
        EXPECT_EQ(snapToGrid(c.tick, c.grid), c.expected);
    }
}

TEST(TimelineToolsTest, RowIndentAndPaintedLength)
{
    // Each level indents 10, up to 40 at most, and a negative depth gives 0.
    EXPECT_EQ(folderRowIndent(0), 0);
    EXPECT_EQ(folderRowIndent(2), 20);
    EXPECT_EQ(folderRowIndent(7), 40);
    EXPECT_EQ(folderRowIndent(-1), 0);

    // A 4-bar pattern painted 2 bars before the end becomes 2 bars long; at the end nothing.
    EXPECT_EQ(paintedPatternLength(4 * 3'840, 6 * 3'840, 8 * 3'840), 2 * 3'840);
    EXPECT_EQ(paintedPatternLength(4 * 3'840, 0, 8 * 3'840), 4 * 3'840);
    EXPECT_EQ(paintedPatternLength(4 * 3'840, 8 * 3'840, 8 * 3'840), 0);
}

TEST(TimelineToolsTest, FrameTakesConvertThroughSongTime)
{
    const Song song = steadySong();
    // Starts at 2.0 s (tick 3,840), lasts 2 s at 48 kHz.
    const TakeSpan take = frameTake(3'840, 7'680, 2.0, 96'000, 48'000.0);
    const double pixelsPerTick = 0.1;
    // 480 px at 0.1 px per tick is tick 4,800, or 2.5 s; that is 0.5 s into the take, and 0.5 s ×
    // 48,000 = 24,000 frames.
    EXPECT_EQ(takePositionAtX(song, take, 480.0, pixelsPerTick), 24'000u); // tick 4,800 = 2.5 s
    // Ticks at or before the take's start give 0, and ticks at or past its end (768 px is tick
    // 7,680) give the full 96,000.
    EXPECT_EQ(takePositionAtX(song, take, 384.0, pixelsPerTick), 0u);
    EXPECT_EQ(takePositionAtX(song, take, 10.0, pixelsPerTick), 0u);
    EXPECT_EQ(takePositionAtX(song, take, 768.0, pixelsPerTick), 96'000u);
    EXPECT_EQ(takePositionAtX(song, take, 5'000.0, pixelsPerTick), 96'000u);
    EXPECT_EQ(tickAtTakePosition(song, take, 24'000), 4'800);
}

TEST(TimelineToolsTest, TickTakesRoundTripAndKeepWholeTicksFarIntoTheSong)
{
    const Song song = steadySong();
    const TakeSpan take = tickTake(3'840, 7'680);
    // For a tick take, positions are ticks from its start: 3,840 + 960 = 4,800.
    EXPECT_EQ(tickAtTakePosition(song, take, 960), 4'800);
    EXPECT_EQ(takePositionAtX(song, take, 4'800.0, 1.0), 960u);

    // Past 2^24 ticks single precision would land on an even tick; double keeps the odd one.
    const std::int64_t far = (std::int64_t { 1 } << 24) + 1;
    const TakeSpan late = tickTake(far - 10, far + 10);
    EXPECT_EQ(takePositionAtX(song, late, static_cast<double>(far), 1.0), 10u);
}

TEST(TimelineToolsTest, SongTimeExtendsBeforeTheStartAndPastTheEnd)
{
    const Song song = steadySong();
    const std::int64_t end = arrangementEndTick(song);
    ASSERT_EQ(end, 30'720);
    // The pace of one tick, extrapolated over 1,920 of them, carries a little rounding.
    EXPECT_NEAR(secondsAtFractionalTick(song, static_cast<double>(end) + 1'920.0), 17.0, 1e-9);
    // Before tick 0 the tempo is extrapolated backwards, so −960 ticks is −0.5 s.
    EXPECT_DOUBLE_EQ(secondsAtFractionalTick(song, -960.0), -0.5);
    EXPECT_DOUBLE_EQ(secondsAtFractionalTick(song, 960.5), 960.5 / 1'920.0);
    EXPECT_DOUBLE_EQ(secondsAtFractionalTick(song, static_cast<double>(end)), 16.0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
