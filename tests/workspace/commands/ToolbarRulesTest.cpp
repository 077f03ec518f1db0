// The toolbar's rules apart from its controls: the typed tempo, tap tempo, the bar steps, the
// dividers' limits, the grid and bar choices, the tool tooltips and the new-project menu's ids.

#include "workspace/commands/ToolbarRules.h"

#include "document/model/Song.h"
#include "shell/ToolTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Folds every outcome of parseTypedTempo into one comparable string: a parsed value goes through
// std::to_string, an invalid_argument gives its message unchanged, and an out_of_range gives its
// message behind a prefix, so a range error escaping the parser can never equal the refusal
// sentence.
std::string typedTempoOutcome(const std::string& text)
{
    try
    {
        return std::to_string(parseTypedTempo(text));
    }
    catch (const std::invalid_argument& refusal)
    {
        return refusal.what();
    }
    catch (const std::out_of_range& refusal)
    {
        return std::string("out of range: ") + refusal.what();
    }
}

// Accepted texts include surrounding blanks and both bounds (4 and 1000 inclusive); refused texts
// include a trailing unit, values just outside either bound, nan, inf, a negative number and a
// comma as decimal mark.
TEST(ParseTypedTempo, ReadsOneNumberFrom4To1000AndNothingElse)
{
    // The single sentence that every refused text must produce, whatever made it unreadable.
    const std::string refused = "Enter a tempo from 4 to 1000 BPM.";
    struct Case
    {
        const char* text;
        std::string outcome;
    };
    // Expected values are built with std::to_string as well, so they carry the same six-decimal
    // formatting as the outcome they are compared with.
    for (const auto& c : { Case { "120.5", std::to_string(120.5) }, Case { "  98 \t", std::to_string(98.0) },
                           Case { "4", std::to_string(4.0) }, Case { "1000", std::to_string(1000.0) },
                           Case { "120 BPM", refused }, Case { "3", refused }, Case { "3.999", refused },
                           Case { "1001", refused }, Case { "1000.01", refused }, Case { "nan", refused },
                           Case { "inf", refused }, Case { "-120", refused }, Case { "120,5", refused } })
        EXPECT_EQ(typedTempoOutcome(c.text), c.outcome) << '"' << c.text << '"';

    // No number at all, or one no double holds, gets the same sentence: never a parser's own text.
    for (const char* text : { "abc", "", "   ", "1e999", "+", "." })
    {
        // "1e999" overflows a double, yet it must give the same sentence as text with no number at
        // all.
        EXPECT_EQ(typedTempoOutcome(text), refused) << '"' << text << '"';
        // Checks the thrown type directly: an unreadable text must raise invalid_argument, never
        // out_of_range.
        EXPECT_THROW((void)parseTypedTempo(text), std::invalid_argument) << '"' << text << '"';
    }
}

// The tempo after each tap of a series (nothing while there is one tap).
std::vector<std::optional<double>> tapSeries(const std::vector<double>& seconds)
{
    // addTempoTap keeps its history in this vector across calls, so each series gets a fresh one
    // and series never mix.
    std::vector<double> taps;
    std::vector<std::optional<double>> tempos;
    for (const double t : seconds)
        tempos.push_back(addTempoTap(taps, t));
    return tempos;
}

// Worked numbers: taps 0.5 s apart give 60 / 0.5 = 120 BPM; a 3 s gap gives 20 BPM; 10 ms apart
// would be 6000 BPM and is clamped to 1000; gaps of 2.9 s give three intervals over 8.7 s, so 3 *
// 60 / 8.7 is about 20.7 BPM.
TEST(TapTempo, CountsTheLastEightTapsOfASeriesWithinItsLimits)
{
    struct Case
    {
        const char* name;
        std::vector<double> taps;
        std::optional<double> last;
    };
    // Builds 0.0, 0.1, then 0.6 to 4.1 in steps of 0.5. The last eight taps span 3.5 s over seven
    // intervals, which is 120 BPM. The 4.15 bound lets a sum that lands just above 4.1 through
    // rounding still be included, while it stops before 4.6.
    std::vector<double> ten { 0.0, 0.1 };
    for (double t = 0.6; t < 4.15; t += 0.5)
        ten.push_back(t);
    ASSERT_EQ(ten.size(), 10u);
    const std::vector<Case> cases {
        { "one tap", { 5.0 }, std::nullopt },
        { "two taps half a second apart", { 1.0, 1.5 }, 120.0 },
        { "ten taps, the first two quick: only the last eight count", ten, 120.0 },
        { "10 ms apart: clamped", { 0.0, 0.01 }, 1000.0 },
        { "at one instant: the fastest", { 2.0, 2.0 }, 1000.0 },
        { "a gap of more than 3 s starts over", { 0.0, 0.5, 3.6 }, std::nullopt },
        { "exactly 3 s still counts", { 0.0, 3.0 }, 20.0 },
        { "20 s apart never combine", { 0.0, 20.0, 40.0 }, std::nullopt },
        { "a gap of 2.9 s keeps the series", { 0.0, 2.9, 5.8, 8.7 }, 3.0 * 60.0 / 8.7 },
    };
    for (const auto& c : cases)
    {
        const auto tempos = tapSeries(c.taps);
        ASSERT_FALSE(tempos.empty());
        // Presence is compared first, so the value is only dereferenced when both sides hold one.
        ASSERT_EQ(tempos.back().has_value(), c.last.has_value()) << c.name;
        if (c.last)
        {
            EXPECT_NEAR(*tempos.back(), *c.last, 1e-9) << c.name;
        }
    }

    // All ten taps would have said 131.7 BPM; at most eight are kept.
    std::vector<double> taps;
    for (const double t : ten)
        (void)addTempoTap(taps, t);
    // tapsCounted is the limit on kept taps. Older taps leave from the front, so after ten taps
    // the first one kept is the third (0.6 s).
    EXPECT_EQ(taps.size(), tapsCounted);
    EXPECT_DOUBLE_EQ(taps.front(), ten[2]);
}

// One bar is 3840 ticks. Stepping back subtracts exactly one bar and floors at 0 (3841 gives 1,
// not 0), so it does not snap to a bar line. Stepping forward adds one bar and is capped at the
// end; a tick already past the end (40000) goes to the end.
TEST(TransportBarSteps, StepABarWithinTheSong)
{
    struct Case
    {
        std::int64_t tick;
        std::int64_t back;
        std::int64_t forward;
    };
    // The song end: eight bars of 3840 ticks.
    constexpr std::int64_t end = 30'720;
    for (const auto& c :
         { Case { 0, 0, 3'840 }, Case { 1, 0, 3'841 }, Case { 3'840, 0, 7'680 }, Case { 3'841, 1, 7'681 },
           Case { 26'880, 23'040, 30'720 }, Case { 29'000, 25'160, 30'720 }, Case { 30'720, 26'880, 30'720 },
           Case { 40'000, 36'160, 30'720 } })
    {
        EXPECT_EQ(barBackTick(c.tick), c.back) << c.tick;
        EXPECT_EQ(barForwardTick(c.tick, end), c.forward) << c.tick;
    }
}

// The cases pin the clamped width. In a 1200-wide workspace it stays between 200 and 380. The
// 540-wide rows fix what a workspace too narrow for both limits yields on either side of 180.
TEST(DividerLimits, BrowserWidthAndTimelineShare)
{
    struct Width
    {
        int x;
        int workspaceWidth;
        int browserWidth;
    };
    for (const auto& c : { Width { 500, 1'200, 380 }, Width { 100, 1'200, 200 }, Width { 290, 1'200, 290 },
                           Width { 181, 540, 180 }, Width { 180, 540, 200 }, Width { 150, 540, 200 },
                           Width { 900, 540, 180 }, Width { -50, 1'600, 200 } })
        EXPECT_EQ(browserWidthForDrag(c.x, c.workspaceWidth), c.browserWidth)
            << "x " << c.x << " in " << c.workspaceWidth;

    // A zero height gives no fraction. Otherwise it is (300 - 100) / 400 = 0.5, clamped to the
    // range 0.15 to 0.85.
    EXPECT_FALSE(timelineFractionForDrag(300, 100, 0).has_value());
    EXPECT_FLOAT_EQ(*timelineFractionForDrag(0, 100, 400), 0.15f);
    EXPECT_FLOAT_EQ(*timelineFractionForDrag(900, 100, 400), 0.85f);
    EXPECT_FLOAT_EQ(*timelineFractionForDrag(300, 100, 400), 0.5f);
}

// Ids 1 to 4 give snaps of 960, 480, 240 and 120 ticks and lengths of 4, 8, 16 and 32 bars. Ids 0
// and 5 give 0 for both.
TEST(ToolbarChoices, SnapBarsAndCurveFollowTheChoosersIds)
{
    const std::vector<std::int64_t> snaps { 0, 960, 480, 240, 120, 0 };
    const std::vector<int> bars { 0, 4, 8, 16, 32, 0 };
    for (int id = 0; id <= 5; ++id)
    {
        EXPECT_EQ(snapTicksForChoice(id), snaps[static_cast<std::size_t>(id)]) << id;
        EXPECT_EQ(barsForChoice(id), bars[static_cast<std::size_t>(id)]) << id;
    }
    EXPECT_EQ(tempoCurveForChoice(0), TempoCurve::step);
    EXPECT_EQ(tempoCurveForChoice(1), TempoCurve::step);
    EXPECT_EQ(tempoCurveForChoice(2), TempoCurve::linear);
    EXPECT_EQ(tempoCurveForChoice(3), TempoCurve::smooth);
}

TEST(TimelineToolTooltip, NamesTheKeysAndThePlatformsDragModifier)
{
    // Finds a tool by the number timelineToolNumber gives its code, not by its table position; an
    // unknown number yields an empty string.
    const auto tooltipOfNumber = [](int number)
    {
        for (const auto& tool : timelineTools)
            if (timelineToolNumber(tool.code) == number)
                return timelineToolTooltip(tool);
        return std::string();
    };
    const std::string move = tooltipOfNumber(6);
    // rfind with position 0 is a starts-with check. The move tooltip must name the Ctrl drag
    // modifier and must not contain the word Option.
    EXPECT_EQ(move.rfind("Move (2 / V) \xe2\x80\x94 ", 0), 0u) << move;
    EXPECT_NE(move.find("Ctrl-drag"), std::string::npos) << move;
    EXPECT_EQ(move.find("Option"), std::string::npos) << move;

    const std::string fade = tooltipOfNumber(3);
    const std::string hint = " Hold Alt for fine fade adjustment.";
    // This is asserted first because fade.size() - hint.size() would wrap around as size_t, and
    // substr would then throw.
    ASSERT_GT(fade.size(), hint.size());
    EXPECT_EQ(fade.substr(fade.size() - hint.size()), hint);
    EXPECT_EQ(fade.rfind("Fade (4 / F) \xe2\x80\x94 ", 0), 0u) << fade;

    // The erase tooltip is exactly its title, its key, the separator and the sixth table entry's
    // help text, with no hint appended.
    EXPECT_EQ(tooltipOfNumber(5), std::string("Erase (6) \xe2\x80\x94 ") + timelineTools[5].help);
    // Tool 1's tooltip carries no fine-adjustment hint.
    EXPECT_EQ(tooltipOfNumber(1).find("Hold Alt"), std::string::npos);
}

TEST(AddEightBars, LengthensTheArrangementAsBarsAndAsItsEnd)
{
    Song song;
    song.arrangementBars = 32;
    // 32 + 8 = 40 bars, and 40 * 3840 = 153600 ticks, which is also stored as the explicit end. A
    // second call gives 48 * 3840 = 184320.
    addEightBarsTask(song);
    EXPECT_EQ(song.arrangementBars, 40);
    EXPECT_EQ(song.explicitEndTick, 153'600);
    EXPECT_EQ(arrangementEndTick(song), 153'600);
    addEightBarsTask(song);
    EXPECT_EQ(arrangementEndTick(song), 184'320);
}

TEST(NewProjectChoice, MapsTheMenusIdsOntoTemplatesAndDemos)
{
    using Kind = NewProjectChoice::Kind;
    struct Case
    {
        int id;
        NewProjectChoice choice;
    };
    // With a count of 5: id 1 is the blank studio, ids 100 to 104 are templates 0 to 4, and ids
    // 200 to 203 are the same indices with the third field true. Id 105, id 205 and every other id
    // give the default-constructed choice.
    for (const auto& c :
         { Case { 0, {} }, Case { 1, { Kind::blankStudio, 0, false } }, Case { 2, {} }, Case { 99, {} },
           Case { 100, { Kind::projectTemplate, 0, false } },
           Case { 104, { Kind::projectTemplate, 4, false } }, Case { 105, {} },
           Case { 200, { Kind::projectTemplate, 0, true } }, Case { 203, { Kind::projectTemplate, 3, true } },
           Case { 205, {} }, Case { 300, {} }, Case { -100, {} } })
        EXPECT_EQ(newProjectChoice(c.id, 5), c.choice) << c.id;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
