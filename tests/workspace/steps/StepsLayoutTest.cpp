// The Steps layout, the playhead's pattern position and the drawing rules, without a window.

#include "workspace/steps/StepsLayout.h"
#include "workspace/steps/StepGrid.h"

#include "document/model/MidiPattern.h"
#include "document/model/Track.h"

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Checks the Steps layout function and the playhead and drawing helpers directly, with fixed
// inputs and exact pixel or tick results, so changes in spacing or rounding show up as failures.
// This helper builds a layout request of the given size with four bars and a 16 × 16 grid by
// default. Each test overrides fields such as compact, focusedBar, barCount or the scroll
// positions before calling stepsLayout. The playhead tests map song ticks through clip placements
// into pattern ticks and page columns. The drawing-rule tests cover mark colours, sub-beat labels
// and overview slot counts.
StepsLayoutInput input(int width, int height, int rows = 16, int columns = 16)
{
    StepsLayoutInput in;
    in.width = width;
    in.height = height;
    in.rowCount = rows;
    in.columnCount = columns;
    in.barCount = 4;
    return in;
}

TEST(StepsLayout, AThousandByFiveHundredCompactPanel)
{
    // The 756-pixel grid divided into 16 columns gives 47.25-pixel steps. 322 pixels of 29-pixel
    // rows holds 11 whole rows, so not all 16 rows fit and the row scroll bar is shown.
    const auto layout = stepsLayout(input(1'000, 500));
    EXPECT_EQ(layout[StepsControl::hint], juce::Rectangle<int>(8, 57, 984, 21));
    EXPECT_EQ(layout.gridArea, juce::Rectangle<int>(226, 100, 756, 322));
    EXPECT_EQ(layout.rowHeight, 29);
    EXPECT_EQ(layout.visibleRows, 11);
    EXPECT_EQ(layout.rowHeaders.size(), 11u);
    // Header 1 starts one row (29 pixels) below the grid top at 100, giving y 129, and is 2 pixels
    // shorter than the row.
    EXPECT_EQ(layout.rowHeaders[1], juce::Rectangle<int>(4, 129, 219, 27));
    EXPECT_EQ(layout.velocityLaneArea, juce::Rectangle<int>(226, 433, 756, 31));
    EXPECT_FLOAT_EQ(layout.stepWidth, 47.25f);
    EXPECT_TRUE(layout.rowScrollShown);
    EXPECT_FALSE(layout.columnScrollShown);
    EXPECT_EQ(layout[StepsControl::velocitySlider].getWidth(), 125);
    EXPECT_EQ(layout[StepsControl::velocitySlider].getY(), 467);
    EXPECT_EQ(layout[StepsControl::addSampleKit], juce::Rectangle<int>(12, 136, 130, 25));
}

TEST(StepsLayout, NarrowShortAndRoomyPanels)
{
    const auto narrow = stepsLayout(input(700, 500));
    EXPECT_EQ(narrow.rowHeaderWidth, 195);
    EXPECT_EQ(narrow[StepsControl::velocitySlider].getWidth(), 92);
    EXPECT_EQ(narrow[StepsControl::swingSlider].getWidth(), 82);
    EXPECT_EQ(narrow[StepsControl::applySwing].getWidth(), 80);

    auto roomy = input(1'000, 800);
    roomy.compact = false;
    EXPECT_EQ(stepsLayout(roomy).rowHeight, 38);
    // At a height of 130, the non-compact row height no longer fits the grid, so the compact
    // 29-pixel rows are used again.
    roomy.height = 130; // a grid under 38 pixels keeps the compact rows
    EXPECT_EQ(stepsLayout(roomy).rowHeight, 29);

    // The command row wraps where its next control does not fit.
    const auto wrapped = stepsLayout(input(400, 500));
    EXPECT_EQ(wrapped[StepsControl::copyBar].getY(), 31);
    EXPECT_EQ(wrapped[StepsControl::length].getPosition(), juce::Point<int>(314, 31));
    EXPECT_EQ(wrapped[StepsControl::followPlayhead].getPosition(), juce::Point<int>(8, 59));
    EXPECT_EQ(wrapped[StepsControl::focusSteps].getPosition(), juce::Point<int>(108, 59));
    EXPECT_EQ(wrapped[StepsControl::hint].getY(), 59 + 26);
}

TEST(StepsLayout, BarButtonsFillTheRoomBetweenTheChoosersAndTheToggles)
{
    struct Case
    {
        int width;
        int focusedBar;
        int buttons;
        int pageFirstBar;
    };
    // Each page starts at the focused bar rounded down to a multiple of the button count. With 8
    // buttons, bar 9 gives 8. With 7 buttons, bar 9 gives 7 and bar 6 gives 0. At 400 pixels no
    // buttons fit.
    for (const auto& c :
         { Case { 663, 9, 8, 8 }, Case { 662, 9, 7, 7 }, Case { 662, 6, 7, 0 }, Case { 400, 3, 0, 0 } })
    {
        auto in = input(c.width, 500);
        in.barCount = 30;
        in.focusedBar = c.focusedBar;
        const auto layout = stepsLayout(in);
        EXPECT_EQ(layout.barButtonCount, c.buttons) << c.width;
        EXPECT_EQ(layout.pageFirstBar, c.pageFirstBar) << c.width;
    }
    auto last = input(663, 500);
    last.barCount = 30;
    last.focusedBar = 29;
    const auto page = stepsLayout(last);
    // Bar 29 on an 8-button page starts the page at 24. Only bars 24 to 29 exist, so 6 buttons are
    // laid out.
    EXPECT_EQ(page.pageFirstBar, 24);
    EXPECT_EQ(page.barButtonCount, 6) << "no buttons past the last bar";
    EXPECT_EQ(page.barButtons[0], juce::Rectangle<int>(253, 4, 26, 25));
}

TEST(StepsLayout, ScrollPositionsStayWithinWhatTheGridCanShow)
{
    auto in = input(1'000, 500, 16, 256);
    in.firstVisibleRow = 40;
    in.firstVisibleStep = 999;
    const auto layout = stepsLayout(in);
    // Sixteen rows with 11 visible cap the first row at 5.
    EXPECT_EQ(layout.firstVisibleRow, 5);
    // 256 steps cannot share 756 pixels at the 18-pixel minimum, so 756 / 18 gives 42 whole
    // columns and the first step is clamped to 256 − 42.
    EXPECT_FLOAT_EQ(layout.stepWidth, 18.0f);
    EXPECT_EQ(layout.visibleColumns, 42);
    EXPECT_EQ(layout.firstVisibleStep, 256 - 42);
    EXPECT_TRUE(layout.columnScrollShown);

    in.overview = true;
    // In overview mode all 256 steps share the grid width, with no minimum width.
    EXPECT_FLOAT_EQ(stepsLayout(in).stepWidth, 756.0f / 256.0f) << "overview fits without the minimum";
}

TEST(StepsLayout, RowHeaderButtonsSitAtTheRightEnd)
{
    const auto buttons = rowHeaderButtons(219, 27);
    // Four 23-pixel buttons are spaced 25 pixels apart. The last one ends 2 pixels before the
    // 219-pixel header's right edge.
    EXPECT_EQ(buttons[0], juce::Rectangle<int>(119, 3, 23, 21));
    EXPECT_EQ(buttons[3], juce::Rectangle<int>(194, 3, 23, 21));
}

TEST(StepsPlayhead, APlacementMapsTheSongTickIntoThePattern)
{
    MidiPattern pattern;
    pattern.id = "p";
    pattern.length = 3'840;
    Track track;
    MidiClip looping;
    looping.id = "a";
    looping.patternId = "p";
    looping.start = 7'680;
    looping.length = 11'520;
    looping.loop = true;
    // The looping placement starts 240 ticks into the 3'840-tick pattern.
    looping.sourceOffset = 240;
    track.midiClips.push_back(looping);
    MidiClip plain;
    plain.id = "b";
    plain.patternId = "p";
    plain.start = 30'000;
    plain.length = 7'680;
    track.midiClips.push_back(plain);

    struct Case
    {
        std::int64_t songTick;
        std::int64_t patternTick;
    };
    // At 7'680 the pattern tick is the 240 offset. 3'600 later it reaches 3'840 and wraps to 0.
    // After 7'690 ticks it is 7'930 mod 3'840 = 250. 19'200 is the loop's end. The plain clip maps
    // 30'100 to 100 but stops at 30'000 + 3'840, where its pattern runs out, although the clip is
    // 7'680 long.
    for (const auto& c : { Case { 7'679, -1 }, Case { 7'680, 240 }, Case { 7'680 + 3'600, 0 },
                           Case { 7'680 + 7'680 + 10, 250 }, Case { 19'200, -1 }, Case { 30'100, 100 },
                           Case { 30'000 + 3'840, -1 } })
        EXPECT_EQ(playingPatternTick(track, pattern, "", c.songTick), c.patternTick) << c.songTick;

    track.midiClips[0].muted = true;
    EXPECT_EQ(playingPatternTick(track, pattern, "", 7'680), -1) << "a muted placement plays nothing";
}

TEST(StepsPlayhead, ThePlayingColumnIsTheLastOneStartedBeforeTheBarEnds)
{
    const std::vector<BarSpan> bars { { 0, 3'840, 3'840, 0, 4, 4, {} },
                                      { 3'840, 4'000, 7'680, 0, 4, 4, {} } };
    // Bar 1 here spans 3'840 to 4'000, and the page holds that one bar as one column.
    const auto columns = pageColumns(bars, 1, 1);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(playingColumn(columns, bars, 3'839), -1);
    EXPECT_EQ(playingColumn(columns, bars, 3'999), 0);
    EXPECT_EQ(playingColumn(columns, bars, 4'000), -1);
    // On bar 0, tick 1'000 is past four 240-tick steps (960), so column 4 is playing.
    EXPECT_EQ(playingColumn(pageColumns(bars, 0, 1), bars, 1'000), 4);
}

TEST(StepsDrawingRules, MarksContrastSubBeatsAndOverviewSlots)
{
    // Two different fills are given, and each gets its own mark colour.
    EXPECT_EQ(stepMarkColour(juce::Colour(0xFFF0D0D8)), juce::Colour(0xFF161A20));
    EXPECT_EQ(stepMarkColour(juce::Colour(0xFF40141C)), juce::Colour(0xFFFFFCF7));

    juce::StringArray quarter;
    for (int s = 0; s < 5; ++s)
    {
        // With a 960-tick beat, the positions 0, 240, 480, 720 and 0 give no label on the beat,
        // where the beat number s / 4 + 1 is used instead.
        const char* sub = stepSubBeatLabel(960, (s * 240) % 960);
        quarter.add(sub == nullptr ? juce::String(s / 4 + 1) : juce::String(sub));
    }
    EXPECT_EQ(quarter.joinIntoString(" "), "1 e & a 2");
    EXPECT_STREQ(stepSubBeatLabel(480, 240), "&") << "an eighth-note beat";
    // On an eighth-note beat, only the half beat gets a label.
    EXPECT_EQ(stepSubBeatLabel(480, 0), nullptr);

    EXPECT_EQ(overviewSlotCount(16, 39.0f), 13);
    EXPECT_EQ(overviewSlotCount(16, 200.0f), 16);
    EXPECT_EQ(overviewSlotCount(64, 500.0f), 32);
    // Even a one-pixel width yields one slot.
    EXPECT_EQ(overviewSlotCount(16, 1.0f), 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
