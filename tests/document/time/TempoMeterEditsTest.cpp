/*
 * Tests the Song edit methods for meter points, meter ranges, bar-to-tick anchoring and tempo
 * points, ranges and scaling. Each edit either applies fully or throws std::invalid_argument with
 * a fixed message. expectRefused copies the song first and then checks that a refused edit left
 * every field unchanged. Tick figures assume 960 ticks per quarter note, so a 4/4 bar is 3,840
 * ticks. The hard cap of 115,200,000 ticks shows up in the range checks.
 */
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TempoPoint point(std::int64_t tick, double bpm, TempoCurve curve = TempoCurve::step)
{
    TempoPoint p;
    p.tick = tick;
    p.bpm = bpm;
    p.curve = curve;
    return p;
}

// Gives the point an explicit ramp domain: the ramp runs from fromBpm at `from` to toBpm at `to`,
// whatever ticks the neighbouring points sit at.
TempoPoint withDomain(TempoPoint p, std::int64_t from, std::int64_t to, double fromBpm, double toBpm)
{
    p.hasRamp = true;
    p.rampStartTick = from;
    p.rampEndTick = to;
    p.rampStartBpm = fromBpm;
    p.rampEndBpm = toBpm;
    return p;
}

MeterPoint meter(std::int64_t tick, std::int32_t numerator, std::int32_t denominator)
{
    return MeterPoint { tick, numerator, denominator, {} };
}

Section anchoredSection(std::int64_t startTick, std::int64_t lengthTicks)
{
    Section section;
    section.startTick = startTick;
    section.lengthTicks = lengthTicks;
    return section;
}

Section barSection(std::int32_t startBar, std::int32_t bars)
{
    Section section;
    section.startBar = startBar;
    section.bars = bars;
    return section;
}

Song songWithBars(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    return song;
}

// Runs an edit that must be refused and checks that it left the song as it was.
template <typename Edit>
void expectRefused(Song song, Edit edit, const std::string& message)
{
    // The copy lets the check after the catch confirm that the edit rolled back every change, not
    // just the one it was asked to make.
    const Song before = song;
    try
    {
        edit(song);
        // Reached only if the edit did not throw; a different exception type escapes and fails the
        // test on its own.
        FAIL() << "expected: " << message;
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_EQ(error.what(), message);
    }
    EXPECT_EQ(song, before);
}

TEST(MeterEdits, SettingAMeterKeepsTickAnchorsAndRenumbersBars)
{
    Song song = songWithBars(16);
    // Section 0 is anchored by tick and section 1 only by bar, so the meter change must move bars
    // for the first and fix ticks for the second.
    song.sections = { anchoredSection(11'520, 7'680), barSection(6, 2) };
    Chord anchoredChord;
    anchoredChord.tick = 11'520;
    Chord barChord;
    barChord.bar = 1;
    song.chords = { anchoredChord, barChord };
    // These stale bar values must be recomputed from the anchor: 11,520 / 2,880 = bar 4, not 3.
    song.sections[0].startBar = 3;
    song.sections[0].bars = 2;

    // Under 4/4, bar 6 lies at tick 23,040, so the bar-based section must first be pinned to that
    // tick; 23,040 / 2,880 then gives bar 8.
    song.setMeterPoint(meter(0, 3, 4), true);

    ASSERT_EQ(song.meters.size(), 1u);
    EXPECT_EQ(song.meters[0], meter(0, 3, 4));
    EXPECT_EQ(song.sections[0].startTick, 11'520);
    EXPECT_EQ(song.sections[0].startBar, 4) << "3/4 bars are 2,880 ticks long";
    EXPECT_EQ(song.sections[0].bars, 3) << "7,680 ticks reach into a third 3/4 bar";
    // The bar-based section is anchored where it stood under 4/4 (bar 6 = tick 23,040).
    EXPECT_EQ(song.sections[1].startTick, 23'040);
    EXPECT_EQ(song.sections[1].lengthTicks, 7'680);
    EXPECT_EQ(song.sections[1].startBar, 8);
    EXPECT_EQ(song.chords[0].bar, 4);
    // Bar 1 under the old 4/4 meter is tick 3,840; under 3/4 that tick falls inside bar 1, which
    // starts at 2,880.
    EXPECT_EQ(song.chords[1].tick, 3'840);
    EXPECT_EQ(song.chords[1].bar, 1);
    // The end stays at its tick and is counted through the meters from now on.
    EXPECT_EQ(song.explicitEndTick, 16 * 3'840);
    EXPECT_EQ(arrangementEndTick(song), 16 * 3'840);
}

TEST(MeterEdits, SnappingMovesThePointToItsBarStartAndSameTickReplaces)
{
    Song song = songWithBars(8);
    // Tick 5,000 lies inside 4/4 bar 1, so snapping moves the point back to that bar's start at
    // 3,840.
    song.setMeterPoint(meter(5'000, 3, 4), true);
    ASSERT_EQ(song.meters.size(), 1u);
    EXPECT_EQ(song.meters[0].tick, 3'840);

    song.setMeterPoint(meter(3'840, 7, 8), false);
    ASSERT_EQ(song.meters.size(), 1u) << "a point at the same tick is replaced";
    EXPECT_EQ(song.meters[0], meter(3'840, 7, 8));

    // With no snapping the 5/4 point stays at tick 1,000 and sorts ahead of the 3,840 point;
    // nothing is inserted at tick 0.
    song.setMeterPoint(meter(1'000, 5, 4), false);
    ASSERT_EQ(song.meters.size(), 2u) << "without snapping the tick stays";
    EXPECT_EQ(song.meters[0].tick, 1'000);
}

TEST(MeterEdits, RefusalsLeaveTheSongUnchanged)
{
    Song song = songWithBars(8);
    song.sections = { barSection(2, 2) };
    song.meters = { meter(0, 4, 4) };
    const std::string badMeter = "Invalid meter: use 1–64 beats and a power-of-two denominator through 64.";

    expectRefused(
        song, [](Song& s) { s.setMeterPoint(meter(0, 4, 12), true); }, badMeter);
    expectRefused(
        song, [](Song& s) { s.setMeterPoint(meter(-1, 4, 4), false); }, badMeter);
    MeterPoint grouped = meter(0, 6, 8);
    // A zero in the click grouping is rejected, even though 3 + 0 + 3 adds up to 6.
    grouped.clickGroups = { 3, 0, 3 };
    expectRefused(
        song, [&](Song& s) { s.setMeterPoint(grouped, true); }, "Invalid meter click grouping.");
    // Range arguments are start tick then length: a zero length, a negative start, a range ending
    // at 115,200,001 and a length that overflows int64 are all refused.
    expectRefused(
        song, [](Song& s) { s.replaceMeterRange({ meter(0, 3, 4) }, 0, 0); },
        "Meter range is outside the timeline.");
    expectRefused(
        song, [](Song& s) { s.replaceMeterRange({ meter(0, 3, 4) }, -1, 10); },
        "Meter range is outside the timeline.");
    expectRefused(
        song, [](Song& s) { s.replaceMeterRange({ meter(0, 3, 4) }, 115'199'000, 1'001); },
        "Meter range is outside the timeline.");
    expectRefused(
        song,
        [](Song& s) { s.replaceMeterRange({ meter(0, 3, 4) }, 1, std::numeric_limits<std::int64_t>::max()); },
        "Meter range is outside the timeline.");
    // The range replacement validates its points with the same grouping check as setMeterPoint.
    expectRefused(
        song, [&](Song& s) { s.replaceMeterRange({ grouped }, 0, 3'840); }, "Invalid meter click grouping.");
}

TEST(MeterEdits, ReplacingARangeResumesTheMeterInForceAtItsEnd)
{
    Song song = songWithBars(32);
    // The 6/8 point at 15,360 lies inside the range 3,840 to 16,840, so the replacement removes
    // it.
    song.meters = { meter(0, 4, 4), meter(15'360, 6, 8) };
    // The range ends inside a 6/8 bar: 6/8 resumes exactly at the range end.
    song.replaceMeterRange({ meter(0, 3, 4), meter(2'880, 5, 4) }, 3'840, 13'000);

    const std::vector<MeterPoint> expected = { meter(0, 4, 4), meter(3'840, 3, 4), meter(6'720, 5, 4),
                                               meter(16'840, 6, 8) };
    EXPECT_EQ(song.meters, expected);

    // A replacement without a point at its tick 0 starts with 4/4; points at or past the length
    // are dropped.
    Song plain = songWithBars(32);
    plain.meters = { meter(0, 3, 4) };
    // Range 2,880 to 4,880: with no point at 0 the range opens in 4/4, 960 maps to 3,840, the
    // point at 5,000 is past the length of 2,000 and is dropped, and 3/4 resumes at 4,880.
    plain.replaceMeterRange({ meter(960, 5, 8), meter(5'000, 7, 8) }, 2'880, 2'000);
    const std::vector<MeterPoint> expectedPlain = { meter(0, 3, 4), meter(2'880, 4, 4), meter(3'840, 5, 8),
                                                    meter(4'880, 3, 4) };
    EXPECT_EQ(plain.meters, expectedPlain);
}

TEST(MeterEdits, AnchorAndRebarRoundTrip)
{
    Song song = songWithBars(0);
    song.sections = { barSection(0, 4), barSection(4, 4) };
    // With arrangementBars at 0 the end comes from the sections: 8 bars × 3,840 = 30,720 ticks.
    song.anchorSectionsAndChords();
    EXPECT_EQ(song.explicitEndTick, 8 * 3'840) << "the end is pinned";
    EXPECT_EQ(song.sections[1].startTick, 15'360);
    EXPECT_EQ(song.sections[1].lengthTicks, 15'360);

    song.meters = { meter(0, 2, 4) };
    // In 2/4 a bar is 1,920 ticks, so each 15,360-tick section spans 8 bars and the second starts
    // at bar 8.
    song.rebarSectionsAndChords();
    EXPECT_EQ(song.sections[0].startBar, 0);
    EXPECT_EQ(song.sections[0].bars, 8);
    EXPECT_EQ(song.sections[1].startBar, 8);
    EXPECT_EQ(song.sections[1].bars, 8);

    // Sections without anchors keep their bars; an empty song keeps end tick 0.
    Song empty;
    empty.chords = { Chord {} };
    empty.chords[0].bar = -2;
    empty.anchorSectionsAndChords();
    EXPECT_EQ(empty.explicitEndTick, 0);
    EXPECT_EQ(empty.chords[0].tick, 0) << "negative bars read as bar 0";
}

TEST(TempoEdits, SetTempoPointInsertsReplacesAndStopsTheEarlierExplicitRamp)
{
    Song song = songWithBars(8);
    // Point 0 has an explicit 60 to 120 ramp domain that reaches past the next point at 15,360.
    song.tempos = { withDomain(point(0, 60.0, TempoCurve::linear), 0, 30'720, 60.0, 120.0),
                    point(15'360, 120.0) };
    // A new point between them ends point 0's segment, so its explicit domain is cleared and it
    // ramps to the new point instead.
    song.setTempoPoint(7'680, 90.0, TempoCurve::smooth);
    ASSERT_EQ(song.tempos.size(), 3u);
    EXPECT_FALSE(song.tempos[0].hasRamp) << "the earlier point now ramps to the new one";
    EXPECT_EQ(song.tempos[1].tick, 7'680);
    EXPECT_EQ(song.tempos[1].bpm, 90.0);
    EXPECT_EQ(song.tempos[1].curve, TempoCurve::smooth);

    song.setTempoPoint(7'680, 100.0, TempoCurve::step);
    ASSERT_EQ(song.tempos.size(), 3u) << "a point at the same tick is replaced";
    EXPECT_EQ(song.tempos[1].bpm, 100.0);

    // The arrangement end, 30,720, is accepted as a tick, while one tick past it is refused below.
    song.setTempoPoint(arrangementEndTick(song), 110.0, TempoCurve::step);
    EXPECT_EQ(song.tempos.back().tick, 8 * 3'840) << "the arrangement end itself is accepted";
}

TEST(TempoEdits, RefusalsLeaveTheSongUnchanged)
{
    Song song = songWithBars(8);
    // The 600 BPM point makes a scale of 2 reach 1,200, above the 1,000 BPM limit, so the whole
    // scale is refused and the 120 point is not changed either.
    song.tempos = { point(0, 120.0), point(1'920, 600.0) };
    const std::string tempoRange = "Tempo must be between 4 and 1000 BPM.";
    const double nan = std::numeric_limits<double>::quiet_NaN();

    expectRefused(
        song, [](Song& s) { s.scaleTempo(2.0); }, tempoRange);
    expectRefused(
        song, [](Song& s) { s.scaleTempo(0.0); }, "Tempo scale must be positive.");
    expectRefused(
        song, [&](Song& s) { s.scaleTempo(nan); }, "Tempo scale must be positive.");
    expectRefused(
        song, [](Song& s) { s.scaleTempo(-1.0); }, "Tempo scale must be positive.");
    expectRefused(
        song, [](Song& s) { s.setTempoPoint(8 * 3'840 + 1, 120.0, TempoCurve::step); },
        "Tempo point is outside the arrangement.");
    expectRefused(
        song, [](Song& s) { s.setTempoPoint(-1, 120.0, TempoCurve::step); },
        "Tempo point is outside the arrangement.");
    expectRefused(
        song, [](Song& s) { s.setTempoPoint(0, 1000.5, TempoCurve::step); }, tempoRange);
    expectRefused(
        song, [&](Song& s) { s.setTempoPoint(0, nan, TempoCurve::step); }, tempoRange);
    expectRefused(
        song, [](Song& s) { s.setTempoPoint(0, 120.0, static_cast<TempoCurve>(3)); },
        "Invalid tempo position or curve.");
    // setTempoOverRange takes a start and an end tick: an empty, reversed, negative or over-cap
    // range is refused. The cap is 115,200,000 ticks, not the 30,720-tick arrangement.
    expectRefused(
        song, [](Song& s) { s.setTempoOverRange(3'840, 3'840, 90.0); },
        "Tempo range is outside the timeline.");
    expectRefused(
        song, [](Song& s) { s.setTempoOverRange(3'840, 0, 90.0); }, "Tempo range is outside the timeline.");
    expectRefused(
        song, [](Song& s) { s.setTempoOverRange(std::numeric_limits<std::int64_t>::min(), 10, 90.0); },
        "Tempo range is outside the timeline.");
    expectRefused(
        song, [](Song& s) { s.setTempoOverRange(0, 115'200'001, 90.0); },
        "Tempo range is outside the timeline.");
    expectRefused(
        song, [](Song& s) { s.setTempoOverRange(0, 3'840, 3.0); }, tempoRange);
    expectRefused(
        song, [](Song& s) { s.replaceTempoRange({ point(10, 2'000.0) }, 0, 3'840); }, tempoRange);

    // 30,000 bars × 3,840 = 115,200,000 ticks, the whole timeline. It is filled with exactly
    // 65,536 points, so one more is refused.
    Song full = songWithBars(30'000);
    for (std::int64_t i = 0; i < 65'536; ++i)
        full.tempos.push_back(point(i, 120.0));
    expectRefused(
        full, [](Song& s) { s.setTempoPoint(100'000, 100.0, TempoCurve::step); },
        "Tempo maps support at most 65,536 points.");
}

TEST(TempoEdits, ScalingMultipliesPointsAndRampsButNotTheProjectTempo)
{
    Song song = songWithBars(8);
    song.settings.tempo = 100.0;
    // An empty map first gets a point at tick 0 from the project tempo (100 × 1.5 = 150); the
    // project tempo itself is not scaled.
    song.scaleTempo(1.5);
    ASSERT_EQ(song.tempos.size(), 1u) << "an empty map gets a point at tick 0";
    EXPECT_EQ(song.tempos[0].tick, 0);
    EXPECT_EQ(song.tempos[0].bpm, 150.0);
    EXPECT_EQ(song.settings.tempo, 100.0);

    song.tempos = { withDomain(point(0, 60.0, TempoCurve::linear), 0, 7'680, 60.0, 80.0),
                    point(3'840, 70.0) };
    // Scaling changes the BPM values only: the bpm and both ramp ends are halved, while ticks and
    // domains stay as they were.
    song.scaleTempo(0.5);
    EXPECT_EQ(song.tempos[0].bpm, 30.0);
    EXPECT_EQ(song.tempos[0].rampStartBpm, 30.0);
    EXPECT_EQ(song.tempos[0].rampEndBpm, 40.0);
    EXPECT_EQ(song.tempos[1].bpm, 35.0);
}

TEST(TempoEdits, ConstantTempoInsideARampKeepsTheRampShapeOnBothSides)
{
    Song song = songWithBars(8);
    // A linear 60 to 120 ramp over 15,360 ticks, cut by a constant 90 from 3,840 to 11,520.
    song.tempos = { point(0, 60.0, TempoCurve::linear), point(15'360, 120.0) };
    const auto before = songTempoTimeline(song);
    song.setTempoOverRange(3'840, 11'520, 90.0);

    // The point at 11,520 takes the ramp's value there, 60 + 60 × 0.75 = 105. Both ramping points
    // get the whole 0 to 15,360 domain, so each side follows the original line.
    const std::vector<TempoPoint> expected = {
        withDomain(point(0, 60.0, TempoCurve::linear), 0, 15'360, 60.0, 120.0),
        point(3'840, 90.0),
        withDomain(point(11'520, 105.0, TempoCurve::linear), 0, 15'360, 60.0, 120.0),
        point(15'360, 120.0),
    };
    ASSERT_EQ(song.tempos, expected);

    const auto after = songTempoTimeline(song);
    // The first part is unchanged: 60 + 60 × 1,920 / 15,360 = 67.5, and 13,440 gives 60 + 60 ×
    // 0.875 = 112.5.
    EXPECT_DOUBLE_EQ(after.bpmAtTick(1'920), 67.5);
    EXPECT_DOUBLE_EQ(after.bpmAtTick(3'839.5), before.bpmAtTick(3'839.5));
    EXPECT_DOUBLE_EQ(after.bpmAtTick(6'000), 90.0);
    EXPECT_DOUBLE_EQ(after.bpmAtTick(13'440), 112.5);
    // Outside the range the tempo, and so the duration of each part, is what it was.
    EXPECT_NEAR(after.secondsAtTick(3'840), before.secondsAtTick(3'840), 1e-9);
    const double rest = before.secondsAtTick(15'360) - before.secondsAtTick(11'520);
    EXPECT_NEAR(after.secondsAtTick(15'360) - after.secondsAtTick(11'520), rest, 1e-9);
}

TEST(TempoEdits, ReplacingARangeStartsAtTheProjectTempoAndRampsToTheResumedTempo)
{
    Song song = songWithBars(8);
    song.settings.tempo = 100.0;
    song.tempos = { point(0, 140.0) };
    // The replacement has no point at its tick 0 and ends in a ramp with nothing after it.
    song.replaceTempoRange({ point(1'920, 80.0, TempoCurve::linear) }, 3'840, 7'680);
    const std::vector<TempoPoint> expected = {
        point(0, 140.0),
        point(3'840, 100.0),
        point(5'760, 80.0, TempoCurve::linear),
        point(11'520, 140.0),
    };
    ASSERT_EQ(song.tempos, expected);
    const auto timeline = songTempoTimeline(song);
    // The linear ramp runs from 80 at 5,760 to 140 at 11,520; at the midpoint, 8,640, it reaches
    // 110.
    EXPECT_DOUBLE_EQ(timeline.bpmAtTick(8'640), 110.0) << "the last ramp runs to the resumed tempo";

    // A ramping replacement point followed by another gets its own domain.
    Song ramps = songWithBars(8);
    ramps.tempos = { point(0, 120.0) };
    // Range 960 to 4,800: the smooth point at 960 gets the domain 960 to 2,880, running 60 to 90,
    // which is its span up to the next replacement point.
    ramps.replaceTempoRange({ point(0, 60.0, TempoCurve::smooth), point(1'920, 90.0) }, 960, 3'840);
    ASSERT_EQ(ramps.tempos.size(), 4u);
    EXPECT_EQ(ramps.tempos[1], withDomain(point(960, 60.0, TempoCurve::smooth), 960, 2'880, 60.0, 90.0));
    EXPECT_EQ(ramps.tempos[2], point(2'880, 90.0));
    EXPECT_EQ(ramps.tempos[3], point(4'800, 120.0));
}

TEST(TempoEdits, FixedModeSongsBecomeTheEquivalentMapAndKeepTheirMode)
{
    Song song = songWithBars(8);
    song.tempoMode = TempoMode::fixed;
    song.settings.tempo = 128.0;
    song.tempos = { point(0, 60.0) }; // ignored in fixed mode
    // The fixed tempo of 128 is written out as a point at 0 and resumes at 7,680, after the 90 BPM
    // range.
    song.setTempoOverRange(3'840, 7'680, 90.0);
    const std::vector<TempoPoint> expected = { point(0, 128.0), point(3'840, 90.0), point(7'680, 128.0) };
    EXPECT_EQ(song.tempos, expected);
    EXPECT_EQ(song.tempoMode, TempoMode::fixed);
}

// A ramp whose explicit domain reaches past the range end, with no point after it, keeps
// ramping after the range instead of freezing at the tempo it had at the range end.
TEST(TempoEdits, ExplicitRampWithNothingAfterItKeepsRampingAfterTheRange)
{
    Song song = songWithBars(8);
    song.tempos = { withDomain(point(0, 60.0, TempoCurve::linear), 0, 30'720, 60.0, 120.0) };
    const auto before = songTempoTimeline(song);
    // Point 0's domain reaches 30,720, and no point follows the range end at 7,680.
    song.setTempoOverRange(3'840, 7'680, 100.0);
    const auto after = songTempoTimeline(song);
    for (const double tick : { 7'680.0, 10'000.0, 20'000.0, 30'000.0 })
        EXPECT_DOUBLE_EQ(after.bpmAtTick(tick), before.bpmAtTick(tick)) << tick;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
