/*
 * Tests Song-level timing: parsing bar.beat.tick text against the song's meters and arrangement
 * end, the exact refusal text for each bad input, growing the arrangement to a tick, and holding a
 * constant tempo over a range. barsSong gives a song of a chosen length with default meters and
 * tempo. refusal turns a parse into either the refusal text or the word "accepted".
 */
#include "document/time/BarBeatTickText.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

Song barsSong(std::int32_t bars)
{
    Song song;
    // Only the bar count is set. The cases below show the default meter acting as 4/4 with 960
    // ticks per quarter, which is 3,840 per bar.
    song.arrangementBars = bars;
    return song;
}

std::string refusal(const Song& song, const std::string& text)
{
    // Only std::invalid_argument is caught, so any other exception escapes and fails the test.
    try
    {
        (void)parseBarBeatTick(song, text);
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    // The "accepted" marker cannot be mistaken for any refusal text.
    return "accepted";
}

TEST(BarBeatTickText, ReadsPositionsWithDefaultsAndBlanksThroughTheMeters)
{
    const Song song = barsSong(32);
    struct Case
    {
        const char* text;
        std::int64_t tick;
    };
    // Traces: "5.3" is bar 5, beat 3, tick 0, so 4 × 3,840 + 2 × 960 = 17,280. Blanks around each
    // field are skipped. "33.1.0" in a 32-bar song is the arrangement end, and it is accepted.
    for (const auto& [text, tick] : std::vector<Case> { { "1.1.0", 0 },
                                                        { "5.1.0", 15'360 },
                                                        { "5", 15'360 },
                                                        { "5.3", 17'280 },
                                                        { " 2 .\t2. 10\r\n", 3'840 + 960 + 10 },
                                                        { "1.4.959", 3 * 960 + 959 },
                                                        { "33.1.0", 32 * 3'840 } })
        EXPECT_EQ(parseBarBeatTick(song, text), tick) << text;

    // In 7/8 from bar 3 the beat is an eighth note and a bar holds seven of them.
    Song odd = barsSong(32);
    // Two 4/4 bars end at 7,680, so bar 3 opens in 7/8. "3.7.479" is 7,680 + 6 × 480 + 479 =
    // 10,559, the last tick of that 3,360-tick bar.
    odd.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { 7'680, 7, 8, {} } };
    EXPECT_EQ(parseBarBeatTick(odd, "3.7.479"), 7'680 + 6 * 480 + 479);
    EXPECT_EQ(refusal(odd, "3.8.0"), "That beat or tick is outside the selected bar.");
}

TEST(BarBeatTickText, RefusesEachMalformedOrOutOfRangeTextWithItsReason)
{
    const Song song = barsSong(32);
    const std::string shape = "Enter a recording position as bar.beat.tick.";
    const std::string numeric = "Enter a numeric recording position.";
    const std::string range = "Bars and beats start at one; ticks start at zero.";
    const std::string outside = "That beat or tick is outside the selected bar.";
    const std::string end = "Choose a recording position inside the arrangement, including its end.";
    struct Case
    {
        const char* text;
        const std::string& reason;
    };
    // Four fields or a trailing dot are refused as a shape error. An empty field, a sign, an inner
    // blank or a number too large to read is refused as non-numeric. Zero bars or beats and
    // negative ticks are refused as out of range, as is bar 1,920,002. Beat 5 of 4/4, or tick 960
    // of a 960-tick beat, falls outside the bar. "33.1.1" is one tick past the end.
    for (const auto& [text, reason] : std::vector<Case> { { "1.1.0.0", shape },
                                                          { "1.1.0.", shape },
                                                          { "1..0", numeric },
                                                          { "1.1.", numeric },
                                                          { "", numeric },
                                                          { "+1.1.0", numeric },
                                                          { "1 2.1.0", numeric },
                                                          { "1.x.0", numeric },
                                                          { "-", numeric },
                                                          { "99999999999999999999", numeric },
                                                          { "0.1.0", range },
                                                          { "1.0.0", range },
                                                          { "1.1.-1", range },
                                                          { "1920002", range },
                                                          { "1.5.0", outside },
                                                          { "1.1.960", outside },
                                                          { "33.1.1", end },
                                                          { "34", end } })
        EXPECT_EQ(refusal(song, text), reason) << '"' << text << '"';
}

TEST(ArrangementExtension, GrowsToTheTickAnchoringSectionsAndRefusesWithoutChange)
{
    Song song = barsSong(8);
    Section section;
    section.startBar = 2;
    section.bars = 2;
    song.sections = { section };

    // Extending to the current end, 30,720, changes nothing: no explicit end is set and the
    // section keeps its unanchored start tick of -1.
    song.extendArrangementTo(8 * 3'840); // already the end: nothing
    EXPECT_EQ(song.explicitEndTick, 0);
    EXPECT_EQ(song.sections.front().startTick, -1);

    // 38,401 ticks need 11 bars, and an 11th bar is partly used. Extending anchors the section at
    // tick 2 × 3,840 = 7,680 from its startBar of 2, with a length of 7,680.
    song.extendArrangementTo(10 * 3'840 + 1);
    EXPECT_EQ(song.explicitEndTick, 10 * 3'840 + 1);
    EXPECT_EQ(song.arrangementBars, 11);
    EXPECT_EQ(song.sections.front().startTick, 2 * 3'840);
    EXPECT_EQ(song.sections.front().lengthTicks, 2 * 3'840);

    const Song before = song;
    try
    {
        // The quarter-note limit is 120,000 × 960 = 115,200,000 ticks, so one tick more is refused
        // on count.
        song.extendArrangementTo(115'200'001);
        ADD_FAILURE() << "accepted";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "The arrangement supports up to 120,000 quarter notes.");
    }
    // 120,000 quarter notes at 120 BPM last 60,000 seconds.
    try
    {
        // Exactly the limit passes the count check but fails the duration check at the default
        // tempo.
        song.extendArrangementTo(115'200'000);
        ADD_FAILURE() << "accepted";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(),
                     "This extension would exceed two hours. Use a shorter arrangement or a faster tempo.");
    }
    // Both refusals leave the song exactly as it was.
    EXPECT_EQ(song, before);
}

TEST(ConstantTempo, HoldsOneTempoOverTheRangeAndRefusesOutOfRangeTempos)
{
    Song song = barsSong(8);
    song.tempos = { TempoPoint {} };
    // The range end is exclusive: tick 7,679 reads 90 and tick 7,680 returns to the 120 of the
    // default point.
    song.setConstantTempo(3'840, 7'680, 90.0);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(3'840), 90.0);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(7'679), 90.0);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(7'680), 120.0);
    // A tempo of 1,000.5 BPM is refused.
    EXPECT_THROW(song.setConstantTempo(0, 3'840, 1'000.5), std::invalid_argument);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
