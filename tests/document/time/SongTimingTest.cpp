/*
 * Tests for song-level timing: musical role names, arrangement length and end tick, bar, tick,
 * second and BPM conversions through the song's meter and tempo maps, bar versus tick anchors on
 * chords and sections, and the cached meter map and tempo timeline handles. The tests compare
 * these handles directly: equal handles mean a cache hit. Ticks count 960 per quarter note, so a
 * 4/4 bar is 3,840 ticks and a 3/4 bar 2,880.
 */
#include "document/model/MusicalRoles.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a song with a single meter point at tick 0 and every other field left at its default.
Song songInMeter(std::int32_t numerator, std::int32_t denominator)
{
    Song song;
    song.meters.push_back(MeterPoint { 0, numerator, denominator, {} });
    return song;
}

Section sectionAt(std::int32_t startBar, std::int32_t bars)
{
    Section section;
    section.startBar = startBar;
    section.bars = bars;
    return section;
}

TEST(MusicalRoles, NamesAndMonophony)
{
    EXPECT_EQ(musicalRoleName(0), "Kick");
    EXPECT_EQ(musicalRoleName(1), "Snare & fills");
    EXPECT_EQ(musicalRoleName(6), "Pad");
    EXPECT_EQ(musicalRoleName(7), "Arpeggio");
    EXPECT_EQ(musicalRoleName(8), "Unknown");
    EXPECT_EQ(musicalRoleName(-1), "Unknown");
    // Among -1 through 8, only roles 3, 5 and 7 count as monophonic; both out-of-range ends are
    // included.
    for (std::int32_t role = -1; role <= 8; ++role)
        EXPECT_EQ(isMonophonicRole(role), role == 3 || role == 5 || role == 7) << role;
}

TEST(SongTiming, ArrangementLengthComesFromTheFirstRuleThatApplies)
{
    Song empty;
    EXPECT_EQ(empty.arrangementBarCount(), 0);
    EXPECT_EQ(arrangementEndTick(empty), 0);

    Song explicitEnd = songInMeter(3, 4);
    // An explicit end tick outranks arrangementBars, which is set to 10 here only to show that it
    // is ignored.
    explicitEnd.explicitEndTick = 3840;
    explicitEnd.arrangementBars = 10;
    EXPECT_EQ(explicitEnd.arrangementBarCount(), 2) << "3840 ticks reach into the second 3/4 bar";
    EXPECT_EQ(arrangementEndTick(explicitEnd), 3840);

    Song bars = songInMeter(3, 4);
    bars.arrangementBars = 2;
    bars.sections.push_back(sectionAt(0, 40));
    EXPECT_EQ(bars.arrangementBarCount(), 2);
    // Two bars give 2 × 3,840 = 7,680 ticks even though the meter is 3/4, and the 40-bar section
    // does not lengthen the arrangement.
    EXPECT_EQ(arrangementEndTick(bars), 7680) << "lengths in bars count 4/4 bars";

    Song sections;
    sections.sections = { sectionAt(4, 8), sectionAt(0, 8) };
    // With no bars or end tick set, the count is the largest section end; sections need not be in
    // order: max(4 + 8, 0 + 8) = 12.
    EXPECT_EQ(sections.arrangementBarCount(), 12);
    sections.sections.push_back(sectionAt(std::numeric_limits<std::int32_t>::max(), 5));
    // A section starting at the int32 maximum would end past it, so the count clamps to that
    // maximum.
    EXPECT_EQ(sections.arrangementBarCount(), std::numeric_limits<std::int32_t>::max());

    Song farEnd = songInMeter(1, 64);
    // In 1/64 a bar is 60 ticks, so the int64 maximum end tick holds far more bars than int32 can
    // count.
    farEnd.explicitEndTick = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(farEnd.arrangementBarCount(), std::numeric_limits<std::int32_t>::max())
        << "saturates instead of overflowing";
}

TEST(SongTiming, BarsTicksAndSecondsGoThroughTheMaps)
{
    Song song;
    song.arrangementBars = 8;
    // The 3/4 point at 5,000 is not on a 4/4 bar line, yet it starts a new bar there, so bar 2
    // begins at 5,000 and bar 3 at 5,000 + 2,880 = 7,880.
    song.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { 5000, 3, 4, {} } };
    song.tempos = { TempoPoint {} };
    EXPECT_EQ(song.barAtTick(4000), 1);
    EXPECT_EQ(song.tickAtBar(3), 7880);
    EXPECT_EQ(song.tickAtBar(-2), 0);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(100), 120.0);
    // A default tempo point gives 120 BPM, so 3,840 ticks are 4 beats of 0.5 s, or 2 s.
    EXPECT_DOUBLE_EQ(secondsAtTick(song, 3840), 2.0);
    EXPECT_EQ(song.tickAtSeconds(1.0), 1920);
    EXPECT_EQ(song.tickAtSeconds(1.0 + 0.6 / 1920.0), 1921) << "rounds to the nearest tick";
    EXPECT_EQ(song.tickAtSeconds(-3.0), 0);
    // Times past the end clamp to the arrangement end, 8 bars × 3,840 ticks.
    EXPECT_EQ(song.tickAtSeconds(1e9), 8 * 3840);

    const auto timeline = songTempoTimeline(song);
    EXPECT_EQ(timeline.endTick(), 8 * 3840);
}

TEST(SongTiming, AnchorsWinOverBars)
{
    const Song song = songInMeter(3, 4);
    Chord chord;
    chord.bar = 2;
    EXPECT_EQ(song.chordTick(chord), 5760);
    chord.tick = 100;
    EXPECT_EQ(song.chordTick(chord), 100);

    Section section = sectionAt(1, 2);
    // Section bar 1 in 3/4 starts at 2,880; it spans 2 bars and so ends at 3 × 2,880 = 8,640.
    EXPECT_EQ(song.sectionStartTick(section), 2880);
    EXPECT_EQ(song.sectionEndTick(section), 8640);
    section.startTick = 500;
    section.lengthTicks = 1000;
    EXPECT_EQ(song.sectionStartTick(section), 500);
    EXPECT_EQ(song.sectionEndTick(section), 1500);
}

TEST(SongTiming, CachedMapsStayValidWhileHeld)
{
    const Song a = songInMeter(3, 4);
    const Song b = songInMeter(7, 8);

    const auto mapA = a.meterMap();
    EXPECT_EQ(a.meterMap(), mapA) << "same inputs hit the cache";
    const auto mapB = b.meterMap();
    EXPECT_NE(mapB, mapA);
    // A's map, held across a query about B, is still A's.
    EXPECT_EQ(mapA->points()[0].numerator, 3);
    EXPECT_EQ(mapA->tickAtBar(1), 2880);

    const auto againA = a.meterMap();
    EXPECT_NE(againA, mapB);
    EXPECT_EQ(againA->points(), mapA->points());

    Song fast;
    // In fixed mode 3,840 ticks at 240 BPM are 4 beats of 0.25 s, which makes 1 s.
    fast.settings.tempo = 240.0;
    fast.tempoMode = TempoMode::fixed;
    fast.arrangementBars = 4;
    const Song slow = [&]
    {
        Song s = fast;
        s.settings.tempo = 60.0;
        return s;
    }();
    const auto fastTimeline = fast.tempoTimeline();
    (void)slow.tempoTimeline();
    EXPECT_DOUBLE_EQ(fastTimeline->secondsAtTick(3840), 1.0);
}

TEST(SongTiming, CacheKeysFollowTempoPointEquality)
{
    Song a;
    a.arrangementBars = 4;
    a.tempos = { TempoPoint {} };
    Song b = a;
    // The ramp fields change, but hasRamp is false on both points, so the two timelines must still
    // share one cache key.
    b.tempos[0].rampEndTick = 999; // no ramp on either point: not part of the key
    const auto timeline = a.tempoTimeline();
    EXPECT_EQ(b.tempoTimeline(), timeline);

    b.arrangementBars = 5;
    EXPECT_NE(b.tempoTimeline(), timeline) << "the end tick is part of the key";
}

TEST(SongTiming, RefusedBuildsLeaveTheCacheAndRepeat)
{
    Song good;
    good.arrangementBars = 2;
    const auto timeline = good.tempoTimeline();

    Song nanTempo = good;
    nanTempo.settings.tempo = std::numeric_limits<double>::quiet_NaN();
    // Run twice to show that a refused build is not cached: it throws again rather than returning
    // an earlier result.
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW((void)nanTempo.tempoTimeline(), std::invalid_argument);
    EXPECT_EQ(good.tempoTimeline(), timeline) << "the failed builds did not replace the cache";

    Song badMeter;
    badMeter.meters.push_back(MeterPoint { 0, 0, 4, {} });
    const auto map = good.meterMap();
    // The zero-numerator meter is rejected when the map is built for the query, and the good
    // song's cached map is left in place.
    EXPECT_THROW((void)badMeter.barAtTick(0), std::invalid_argument);
    EXPECT_EQ(good.meterMap(), map);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
