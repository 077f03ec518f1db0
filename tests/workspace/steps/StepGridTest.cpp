// The Steps grid without a window: bars and page columns, the hit index and the cell geometry.

#include "workspace/steps/StepGrid.h"

#include "document/model/MidiPattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A 120-tick hit, velocity 100 and full chance unless given.
Note hit(std::int64_t start, std::int32_t pitch, std::int32_t velocity = 100, float chance = 1.0f,
         std::int64_t swing = 0)
{
    Note note;
    note.start = start;
    note.length = 120;
    note.pitch = pitch;
    note.velocity = velocity;
    note.probability = chance;
    note.swingOffset = swing;
    return note;
}

MidiPattern pattern(std::int64_t length, std::vector<Note> notes = {})
{
    MidiPattern made;
    made.id = "p";
    made.length = length;
    made.notes = std::move(notes);
    return made;
}

struct Page
{
    std::vector<BarSpan> bars;
    std::vector<StepColumn> steps;
    StepHitIndex index;
};

// The page starts at bar 0; `value()` throws if the pattern has no step bars.
Page indexOnePage(const MidiPattern& source, const std::vector<int>& rows, int barsPerView = 1)
{
    Page page;
    page.bars = stepBars(source).value();
    page.steps = pageColumns(page.bars, 0, barsPerView);
    indexStepHits(&source, rows, page.bars, page.steps, page.index);
    return page;
}

TEST(StepGridTest, NotesFallInTheCellOfTheNearestStepOrCountAsOffGrid)
{
    struct Case
    {
        std::int64_t start;
        std::int64_t swing;
        int column; // -1: off the grid
    };
    // Columns are 240 ticks apart and the check uses start minus swing: 119 lands in column 0 but
    // 120 is off-grid, 3,719 lands in column 15 (3,600 + 119) but 3,720 is off-grid, and 300 with
    // 60 of swing gives 240, column 1.
    const std::vector<Case> cases {
        { 119, 0, 0 }, { 120, 0, -1 }, { 3'719, 0, 15 }, { 3'720, 0, -1 }, { 300, 60, 1 }, { 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // A four-bar pattern on a one-bar page gives sixteen columns.
        const auto page = indexOnePage(pattern(15'360, { hit(c.start, 38, 100, 1.0f, c.swing) }), { 38 });
        ASSERT_EQ(page.steps.size(), 16u);
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ(page.index.cellNote[static_cast<std::size_t>(s)], s == c.column ? 0 : -1)
                << "start " << c.start << " swing " << c.swing << " step " << s;
        EXPECT_EQ(page.index.offGridCount, c.column < 0 ? 1 : 0) << "start " << c.start;
    }
}

TEST(StepGridTest, ACellCountsItsNotesShowsTheLaterAndKeepsSilentHitsOutOfTheAudibleVelocity)
{
    // Row 38 step 1 gets the notes at 240 and 250; pitch 60 has no row, −10 is before 0 and 3,840
    // falls in bar 2, outside the page.
    const auto page =
        indexOnePage(pattern(15'360, { hit(240, 38, 70), hit(250, 38, 90), hit(480, 36, 110, 0.0f),
                                       hit(480, 60), hit(-10, 38), hit(3'840, 38) }),
                     { 36, 38 });
    // Cells are indexed row × 16 + step; row 0 is pitch 36, row 1 is pitch 38.
    const auto cell = [&](int row, int step) { return static_cast<std::size_t>(row * 16 + step); };
    EXPECT_EQ(page.index.cellCount[cell(1, 1)], 2);
    EXPECT_EQ(page.index.cellNote[cell(1, 1)], 1) << "the later note in pattern order";
    EXPECT_EQ(page.index.cellVelocity[cell(1, 1)], 90);
    EXPECT_EQ(page.index.cellAudibleVelocity[cell(1, 1)], 90);
    EXPECT_EQ(page.index.cellVelocity[cell(0, 2)], 110);
    EXPECT_EQ(page.index.cellAudibleVelocity[cell(0, 2)], 0) << "chance 0 never sounds";
    EXPECT_EQ(page.index.offGridCount, 0)
        << "a pitch without a row, a note before 0 and the next bar are skipped";
}

TEST(StepGridTest, BarsGiveColumnsBySixteenthsWithAShortLastColumn)
{
    // A 7/8 bar is 3,360 ticks, which gives 14 sixteenth columns of 240.
    MidiPattern sevenEight = pattern(3'360);
    sevenEight.meters = { MeterPoint { 0, 7, 8, {} } };
    EXPECT_EQ(pageColumns(stepBars(sevenEight).value(), 0, 1).size(), 14u);

    // A 4,840-tick pattern ends its second bar at 4,840 though a full bar would reach 7,680.
    const auto bars = stepBars(pattern(4'840)).value();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[1].end, 4'840);
    EXPECT_EQ(bars[1].nominalEnd, 7'680);
    std::vector<std::int64_t> ticks;
    for (const auto& column : pageColumns(bars, 1, 1))
        ticks.push_back(column.tick);
    // Columns of bar 1 stop before 4,840, so the last one, at 4,800, is only 40 ticks long.
    EXPECT_EQ(ticks, (std::vector<std::int64_t> { 3'840, 4'080, 4'320, 4'560, 4'800 }));
    // A hit in that column is cut to 40; one at the bar's start gets the full 240.
    EXPECT_EQ(newStepHit({ 4'800, 1 }, bars[1], 38, 100).length, 40);
    EXPECT_EQ(newStepHit({ 3'840, 1 }, bars[1], 38, 100).length, 240);

    // Bar 5 on four-bar pages belongs to the page starting at bar 4, whose columns cover bars 4 to
    // 7.
    EXPECT_EQ(pageStartBar(5, 4), 4);
    std::vector<int> pageBars;
    for (const auto& column : pageColumns(stepBars(pattern(3'840 * 10)).value(), 4, 4))
        if (pageBars.empty() || pageBars.back() != column.bar)
            pageBars.push_back(column.bar);
    EXPECT_EQ(pageBars, (std::vector<int> { 4, 5, 6, 7 }));
}

TEST(StepGridTest, PatternsOfMoreThan4096BarsAreNotShown)
{
    // At 3,840 ticks a bar, 4,096 bars is the most shown; a zero-length pattern has no bars
    // either.
    EXPECT_EQ(stepBars(pattern(3'840 * 4'096)).value().size(), 4'096u);
    EXPECT_FALSE(stepBars(pattern(3'840 * 4'097)).has_value());
    EXPECT_FALSE(stepBars(pattern(0)).has_value());
}

TEST(StepGridTest, APointHitsACellButNotTheGapsAroundIt)
{
    StepGridView view;
    // The grid starts at (226, 100) with 24-px columns and 38-px rows.
    view.gridArea = { 226, 100, 480, 380 };
    view.stepWidth = 24.0f;
    view.rowHeight = 38;
    struct Case
    {
        juce::Point<float> point;
        std::optional<StepCell> cell;
    };
    // Column 0 hits from x 228 but not at 227.9 or 248, and column 1 hits at 252; y 134 is below
    // row 0's hit area, while y 141 is in row 1, which starts at 138; x 700 is column (700 − 226)
    // / 24 = 19, past the last of 16.
    const std::vector<Case> cases {
        { { 228.0f, 103.0f }, StepCell { 0, 0 } }, { { 227.9f, 103.0f }, std::nullopt },
        { { 228.0f, 134.0f }, std::nullopt },      { { 248.0f, 110.0f }, std::nullopt },
        { { 252.0f, 103.0f }, StepCell { 0, 1 } }, { { 252.0f, 141.0f }, StepCell { 1, 1 } },
        { { 700.0f, 103.0f }, std::nullopt }, // column 19 of 16
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepCellAt(view, c.point, 4, 16), c.cell) << c.point.x << ", " << c.point.y;

    // Scrolling adds the first visible row and step to the cell hit; row 2 + 2 = 4 is past the
    // last of 4 rows.
    view.firstVisibleRow = 2;
    view.firstVisibleStep = 3;
    EXPECT_EQ(stepCellAt(view, { 228.0f, 103.0f }, 4, 16), (StepCell { 2, 3 }));
    EXPECT_EQ(stepCellAt(view, { 228.0f, 103.0f + 2 * 38 }, 4, 16), std::nullopt) << "row 4 of 4";
}

TEST(StepGridTest, TheSelectedRowFollowsTheFirstNoteElseThePitchNearest36)
{
    const std::vector<int> drums { 35, 37, 38, 40 };
    // Pitches 35 and 37 are both 1 from 36, so the earlier in the list wins.
    EXPECT_EQ(chooseStepRow(drums, nullptr, false, 36), 35) << "first of equals";
    const auto first = pattern(3'840, { hit(0, 40) });
    // With the flag false the first note's pitch 40 is chosen; with it true the row nearest 37
    // wins; no rows gives −1.
    EXPECT_EQ(chooseStepRow(drums, &first, false, 37), 40);
    EXPECT_EQ(chooseStepRow(drums, &first, true, 37), 37);
    EXPECT_EQ(chooseStepRow({}, &first, true, 37), -1);
    // Ten pixels above the bottom of a 31-px lane at y 100 gives 41, the value the rack's lane
    // press sets.
    EXPECT_EQ(laneVelocityAt(100.0f + 31.0f - 10.0f, 100, 31), 41);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
