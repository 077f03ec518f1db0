/*
 * Tests buildTempoTimeline and normalizeTempoPoints. A TempoTimeline turns tempo points, the
 * project tempo, a TempoMode and an end tick into segments, and converts between ticks, seconds,
 * BPM and samples. Results are checked against closed forms, such as 4 ln 2 seconds for a linear
 * 60 to 120 BPM bar, and against round trips between ticks and seconds. Input is checked before
 * anything is built. Each refusal is std::invalid_argument with a fixed message, and refusal()
 * turns it into a string, or into "accepted" when the build succeeds.
 */
#include "document/time/TempoTimeline.h"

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

// Both the point's own bpm and the ramp start take fromBpm, so the point sits at the start value
// of its domain.
TempoPoint ramp(std::int64_t tick, TempoCurve curve, std::int64_t from, std::int64_t to, double fromBpm,
                double toBpm)
{
    TempoPoint p = point(tick, fromBpm, curve);
    p.hasRamp = true;
    p.rampStartTick = from;
    p.rampEndTick = to;
    p.rampStartBpm = fromBpm;
    p.rampEndBpm = toBpm;
    return p;
}

// Uses the 120 BPM project tempo and, by default, the largest end tick the timeline accepts.
TempoTimeline mapOf(const std::vector<TempoPoint>& points, std::int64_t end = 115'200'000)
{
    return buildTempoTimeline(points, 120.0, TempoMode::tempoMap, end);
}

std::string refusal(const std::vector<TempoPoint>& points, double projectTempo = 120.0,
                    TempoMode mode = TempoMode::tempoMap)
{
    try
    {
        (void)buildTempoTimeline(points, projectTempo, mode, 115'200'000);
    }
    catch (const std::invalid_argument& e)
    {
        return e.what();
    }
    return "accepted";
}

TEST(TempoTimeline, FixedModeUsesTheProjectTempoAndIgnoresThePoints)
{
    const auto timeline =
        buildTempoTimeline({ point(0, 60.0), point(960, 200.0) }, 120.0, TempoMode::fixed, 7680);
    ASSERT_EQ(timeline.points().size(), 1u);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(960), 0.5);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(3840), 2.0);
    EXPECT_DOUBLE_EQ(timeline.bpmAtTick(5000), 120.0);
    EXPECT_DOUBLE_EQ(timeline.tickAtSeconds(2.0), 3840.0);
    EXPECT_EQ(timeline.sampleAtTick(960, 44'100.0), 22'050);
    EXPECT_EQ(refusal({ point(0, 2000.0) }, 120.0, TempoMode::fixed), "Tempo must be between 4 and 1000 BPM.")
        << "points are validated in either mode";
}

TEST(TempoTimeline, ProjectTempoLeadsUpToTheFirstPoint)
{
    // A first point after tick 0 gets a leading point at the project tempo, so there are 2 points.
    // 3,840 ticks at 120 BPM take 2 s, and 960 more at 60 BPM add 1 s.
    const auto timeline = mapOf({ point(3840, 60.0) });
    ASSERT_EQ(timeline.points().size(), 2u);
    EXPECT_DOUBLE_EQ(timeline.bpmAtTick(1000), 120.0);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(3840), 2.0);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(4800), 3.0);
    EXPECT_DOUBLE_EQ(timeline.tickAtSeconds(3.0), 4800.0);
}

TEST(TempoTimeline, LinearRampIntegratesExactlyAndInverts)
{
    const auto timeline = mapOf({ point(0, 60.0, TempoCurve::linear), point(3840, 120.0) });
    // BPM grows linearly over the 4 beats, from 60 to 120, so the time is the integral of 60 / (60
    // + 15b) db, which is 4 ln 2 seconds.
    const double bar = 4.0 * std::log(2.0);
    EXPECT_NEAR(timeline.secondsAtTick(3840), bar, 1e-12);
    EXPECT_NEAR(timeline.tickAtSeconds(bar - 1e-9), 3840.0, 1e-5);
    EXPECT_DOUBLE_EQ(timeline.bpmAtTick(1920), 90.0);
    for (double tick : { 1.0, 100.0, 1919.5, 3000.0, 3839.0 })
        EXPECT_NEAR(timeline.tickAtSeconds(timeline.secondsAtTick(tick)), tick, 1e-6) << tick;
}

TEST(TempoTimeline, SmoothRampUsesItsTableBothWays)
{
    const auto timeline = mapOf({ point(0, 120.0, TempoCurve::smooth), point(15'360, 60.0) });
    const auto& segment = timeline.segments().front();
    // With fixed numbers this ramp yields a two-entry table at fractions 0.5 and 1.0. The seconds
    // and the duration are pinned as reference values for regression.
    ASSERT_EQ(segment.smoothTable.size(), 2u);
    EXPECT_DOUBLE_EQ(segment.smoothTable[0].fraction, 0.5);
    EXPECT_NEAR(segment.smoothTable[0].seconds, 4.447423837717928, 1e-9);
    EXPECT_DOUBLE_EQ(segment.smoothTable[1].fraction, 1.0);
    EXPECT_NEAR(segment.durationSeconds, 11.294538450887323, 1e-9);

    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(0), 0.0);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(15'360), segment.durationSeconds);
    EXPECT_NEAR(timeline.secondsAtTick(7680), segment.smoothTable[0].seconds, 1e-12);
    EXPECT_DOUBLE_EQ(timeline.bpmAtTick(7680), 90.0);
    for (double tick : { 0.5, 10.0, 5000.0, 7680.0, 12'345.25, 15'359.0 })
    {
        const double seconds = timeline.secondsAtTick(tick);
        EXPECT_NEAR(timeline.secondsAtTick(timeline.tickAtSeconds(seconds)), seconds, 1e-10) << tick;
        EXPECT_NEAR(timeline.tickAtSeconds(seconds), tick, 1e-6) << tick;
    }

    // A smooth ramp between equal tempos builds no table: 4 beats at 100 BPM are 2.4 s.
    const auto flat = mapOf({ point(0, 100.0, TempoCurve::smooth), point(3840, 100.0) });
    EXPECT_TRUE(flat.segments().front().smoothTable.empty());
    EXPECT_DOUBLE_EQ(flat.secondsAtTick(3840), 2.4);
}

TEST(TempoTimeline, ExplicitRampDomainShapesTheSegment)
{
    // A smooth 60 -> 120 ramp over two bars, cut by a point half way: the first segment holds
    // the first half of the same ramp.
    const auto whole = mapOf({ point(0, 60.0, TempoCurve::smooth), point(7680, 120.0) });
    // Both cut points carry the whole 0 to 7,680 domain, so the second segment continues the same
    // curve instead of starting a new ramp from its own tick.
    const auto cut = mapOf({ ramp(0, TempoCurve::smooth, 0, 7680, 60.0, 120.0),
                             ramp(3840, TempoCurve::smooth, 0, 7680, 60.0, 120.0), point(7680, 120.0) });
    for (double tick : { 1000.0, 3840.0, 5000.0, 7680.0 })
    {
        EXPECT_NEAR(cut.secondsAtTick(tick), whole.secondsAtTick(tick), 1e-9) << tick;
        EXPECT_NEAR(cut.bpmAtTick(tick), whole.bpmAtTick(tick), 1e-9) << tick;
    }
}

TEST(TempoTimeline, LinearRampHoldsItsEndTempoBeyondItsDomain)
{
    // The ramp falls from 120 to 60 BPM over one bar but the segment runs two bars: the end
    // tempo holds for the second bar instead of the ramp falling on towards 0 BPM.
    const auto timeline = mapOf({ ramp(0, TempoCurve::linear, 0, 3840, 120.0, 60.0), point(7680, 60.0) });
    const double rampSeconds = 4.0 * std::log(2.0);
    EXPECT_NEAR(timeline.secondsAtTick(3840), rampSeconds, 1e-12);
    EXPECT_NEAR(timeline.secondsAtTick(7680), rampSeconds + 4.0, 1e-12);
    EXPECT_DOUBLE_EQ(timeline.bpmAtTick(6000), 60.0);
    // Two seconds at 60 BPM are 2 beats, or 1,920 ticks past 3,840.
    EXPECT_NEAR(timeline.tickAtSeconds(rampSeconds + 2.0), 5760.0, 1e-6);
    EXPECT_NEAR(timeline.tickAtSeconds(timeline.secondsAtTick(1200)), 1200.0, 1e-6);

    // A point that lies after its ramp's end plays at the ramp's end tempo throughout.
    const auto after = mapOf({ point(0, 120.0), ramp(3840, TempoCurve::linear, 0, 1920, 200.0, 80.0) }, 7680);
    EXPECT_DOUBLE_EQ(after.bpmAtTick(5000), 80.0);
    EXPECT_NEAR(after.secondsAtTick(7680) - after.secondsAtTick(3840), 3.0, 1e-12);
    EXPECT_NEAR(after.tickAtSeconds(2.0 + 1.5), 5760.0, 1e-6);

    // A steep fall that would cross 0 BPM if extrapolated stays finite.
    const auto steep = mapOf({ ramp(0, TempoCurve::linear, 0, 960, 1000.0, 4.0), point(115'200'000, 4.0) });
    const double end = steep.secondsAtTick(115'200'000);
    EXPECT_TRUE(std::isfinite(end));
    EXPECT_GT(end, 0.0);
    EXPECT_NEAR(steep.secondsAtTick(2960) - steep.secondsAtTick(1960), 1000.0 / 64.0, 1e-6) << "4 BPM holds";
    EXPECT_NEAR(steep.tickAtSeconds(steep.secondsAtTick(50'000'000)), 50'000'000.0, 1e-3);
}

TEST(TempoTimeline, EndTickIsClampedAndQueriesClampToIt)
{
    // An end of 200,000,000 is clamped to 115,200,000. Tick queries past the end, and time queries
    // past its seconds, clamp as well.
    const auto timeline = buildTempoTimeline({}, 120.0, TempoMode::tempoMap, 200'000'000);
    EXPECT_EQ(timeline.endTick(), 115'200'000);
    const double endSeconds = timeline.secondsAtTick(115'200'000);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(150'000'000), endSeconds);
    EXPECT_DOUBLE_EQ(timeline.tickAtSeconds(endSeconds + 10.0), 115'200'000.0);
    // NaN or negative input reads as tick or second 0, and the BPM is then the project tempo.
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_DOUBLE_EQ(timeline.bpmAtTick(std::numeric_limits<double>::quiet_NaN()), 120.0);
    EXPECT_DOUBLE_EQ(timeline.tickAtSeconds(-1.0), 0.0);
    EXPECT_DOUBLE_EQ(timeline.tickAtSeconds(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_DOUBLE_EQ(timeline.secondsAtTick(-50.0), 0.0);
}

TEST(TempoTimeline, PointsPastTheEndKeepOnlyTheFirstAsRampTarget)
{
    const auto timeline =
        mapOf({ point(0, 60.0, TempoCurve::linear), point(3840, 120.0), point(7680, 90.0) }, 1920);
    ASSERT_EQ(timeline.points().size(), 2u);
    EXPECT_DOUBLE_EQ(timeline.bpmAtTick(1920), 90.0) << "the ramp still aims at the kept point";
}

TEST(TempoTimeline, NormalisationKeepsTheLastPointAtATick)
{
    // Points are sorted by tick, and the later of duplicates in input order wins: 110 at tick 0
    // and 140 at tick 960.
    std::vector<TempoPoint> points { point(960, 90.0), point(0, 100.0), point(960, 140.0), point(0, 110.0) };
    normalizeTempoPoints(points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].bpm, 110.0);
    EXPECT_EQ(points[1].bpm, 140.0);
}

TEST(TempoTimeline, InvalidInputIsRefusedWithItsMessage)
{
    const std::string tempo = "Tempo must be between 4 and 1000 BPM.";
    EXPECT_EQ(refusal({}, 3.9), tempo);
    EXPECT_EQ(refusal({}, std::numeric_limits<double>::quiet_NaN()), tempo);
    // The tempo range is inclusive: 1,000 passes, while 3.9 and NaN do not.
    EXPECT_EQ(refusal({}, 1000.0), "accepted");
    EXPECT_EQ(refusal({ point(0, 1000.5) }), tempo);
    EXPECT_EQ(refusal({ point(-1, 120.0) }), "Invalid tempo position or curve.");
    EXPECT_EQ(refusal({ point(115'200'001, 120.0) }), "Invalid tempo position or curve.");
    EXPECT_EQ(refusal({ point(0, 120.0, static_cast<TempoCurve>(3)) }), "Invalid tempo position or curve.");
    EXPECT_EQ(refusal({ point(0, 120.0, static_cast<TempoCurve>(-1)) }), "Invalid tempo position or curve.");
    // A ramp domain must contain the point's tick, must not be empty, and must lie within
    // -115,200,000 to 230,400,000; both bounds are accepted exactly.
    EXPECT_EQ(refusal({ ramp(100, TempoCurve::linear, 200, 400, 100.0, 120.0) }),
              "Invalid tempo ramp domain.");
    EXPECT_EQ(refusal({ ramp(100, TempoCurve::linear, 0, 230'400'001, 100.0, 120.0) }),
              "Invalid tempo ramp domain.");
    EXPECT_EQ(refusal({ ramp(100, TempoCurve::linear, 100, 100, 100.0, 120.0) }),
              "Invalid tempo ramp domain.");
    EXPECT_EQ(refusal({ ramp(0, TempoCurve::linear, -115'200'001, 100, 100.0, 120.0) }),
              "Invalid tempo ramp domain.");
    EXPECT_EQ(refusal({ ramp(0, TempoCurve::linear, -115'200'000, 230'400'000, 100.0, 120.0) }), "accepted");
    // A ramp end BPM of 0 fails the tempo range check, not the domain check.
    EXPECT_EQ(refusal({ ramp(0, TempoCurve::linear, 0, 100, 100.0, 0.0) }), tempo);
    // Points are validated in input order before sorting, so the 2,000 BPM point is reported ahead
    // of the negative tick that would sort first.
    EXPECT_EQ(refusal({ point(0, 120.0), point(10, 2000.0), point(-5, 120.0) }), tempo)
        << "the first failing point decides";

    // The points are default-constructed except for distinct ticks, so only the count can cause a
    // refusal: 65,537 is refused and 65,536 is accepted.
    std::vector<TempoPoint> many(65'537);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].tick = static_cast<std::int64_t>(i);
    EXPECT_EQ(refusal(many), "Tempo maps support at most 65,536 points.");
    many.pop_back();
    EXPECT_EQ(refusal(many), "accepted");
}

TEST(TempoTimeline, FootprintCountsTheTables)
{
    const auto steps = mapOf({ point(0, 100.0), point(3840, 120.0) });
    const auto smooth = mapOf({ point(0, 100.0, TempoCurve::smooth), point(3840, 120.0) });
    // The footprint covers at least the timeline object and its two segments, and the smooth
    // segment's table adds more on top of that.
    EXPECT_GE(steps.footprintBytes(), sizeof(TempoTimeline) + 2 * sizeof(TempoSegment));
    EXPECT_GT(smooth.footprintBytes(), steps.footprintBytes());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
