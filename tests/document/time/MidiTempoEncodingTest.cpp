/*
 * Tests turning a tempo timeline into MIDI set-tempo events, which hold whole microseconds per
 * quarter note. playbackError replays the events the way a MIDI file would and measures, tick by
 * tick, how far the played time strays from the timeline. The checks cover steps and ramps staying
 * within the tolerance, the splitting of a long step whose rounding drifts, and refusals for bad
 * ranges, too-small event budgets and ramps that whole ticks cannot follow. Every timeline is
 * built by mapOf with a 120 BPM default in tempo-map mode.
 */
#include "document/time/MidiTempoEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The tolerance is in seconds.
constexpr double oneMillisecond = 0.001;
// The event budget passed to every call unless a test is checking the budget itself.
constexpr std::uint64_t writerBudget = 65'536;

TempoPoint point(std::int64_t tick, double bpm, TempoCurve curve = TempoCurve::step)
{
    TempoPoint p;
    p.tick = tick;
    p.bpm = bpm;
    p.curve = curve;
    return p;
}

TempoTimeline mapOf(const std::vector<TempoPoint>& points, std::int64_t end)
{
    // The end tick bounds the timeline, and the range checks below compare against it.
    return buildTempoTimeline(points, 120.0, TempoMode::tempoMap, end);
}

long quarterMicroseconds(const TempoPoint& event)
{
    // Rounded the way a MIDI tempo event stores it: 120 BPM gives 60,000,000 / 120 = 500,000 µs.
    return std::lround(60'000'000.0 / event.bpm);
}

// Plays the events back as a MIDI file would (whole microseconds per quarter) and measures the
// largest distance from the real timeline over the range, sampling every tick, and the error at
// the range end.
struct PlaybackError
{
    double largest = 0.0;
    double atEnd = 0.0;
};

PlaybackError playbackError(const TempoTimeline& timeline, const std::vector<TempoPoint>& events,
                            std::int64_t start, std::int64_t end)
{
    PlaybackError result;
    // Times are measured from the range start, so the played and real clocks both begin at zero.
    const double origin = timeline.secondsAtTick(static_cast<double>(start));
    double eventStartTime = 0.0;
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const std::int64_t from = events[i].tick;
        // Each event holds until the next event, or until the range end for the last one.
        const std::int64_t to = i + 1 < events.size() ? events[i + 1].tick : end;
        // Microseconds per quarter, divided by 1e6 and by 960 ticks per quarter, gives seconds per
        // tick.
        const double secondsPerTick = static_cast<double>(quarterMicroseconds(events[i])) / 1e6 / 960.0;
        // The inclusive bound samples each boundary tick in both neighbouring segments.
        for (std::int64_t tick = from; tick <= to; ++tick)
        {
            const double played = eventStartTime + static_cast<double>(tick - from) * secondsPerTick;
            const double real = timeline.secondsAtTick(static_cast<double>(tick)) - origin;
            result.largest = std::max(result.largest, std::abs(played - real));
            // Only the last segment reaches the range end.
            if (tick == end)
                result.atEnd = std::abs(played - real);
        }
        // The played clock carries over between segments, so rounding error adds up the way it
        // would in playback.
        eventStartTime += static_cast<double>(to - from) * secondsPerTick;
    }
    return result;
}

TEST(MidiTempoEncoding, ConstantAndStepTemposGiveOneEventPerBoundary)
{
    const auto constant = mapOf({ point(0, 120.0) }, 3'840);
    // A constant tempo gives a single step event at the range start.
    const auto events = midiTempoEvents(constant, 0, 3'840, oneMillisecond, writerBudget);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].tick, 0);
    EXPECT_EQ(quarterMicroseconds(events[0]), 500'000);
    EXPECT_EQ(events[0].curve, TempoCurve::step);
    EXPECT_FALSE(events[0].hasRamp);

    const auto steps = mapOf({ point(0, 120.0), point(1'920, 150.0) }, 3'840);
    const auto both = midiTempoEvents(steps, 0, 3'840, oneMillisecond, writerBudget);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].tick, 0);
    EXPECT_EQ(quarterMicroseconds(both[0]), 500'000);
    EXPECT_EQ(both[1].tick, 1'920);
    // 150 BPM gives 400,000 µs.
    EXPECT_EQ(quarterMicroseconds(both[1]), 400'000);

    // Starting inside the first segment moves its event to tick 1,000. The change at 1,920 keeps
    // its own tick.
    const auto fromInside = midiTempoEvents(steps, 1'000, 3'840, oneMillisecond, writerBudget);
    ASSERT_EQ(fromInside.size(), 2u);
    EXPECT_EQ(fromInside[0].tick, 1'000);
    EXPECT_EQ(fromInside[1].tick, 1'920);
}

TEST(MidiTempoEncoding, RampsStayWithinTheToleranceEverywhere)
{
    struct Case
    {
        const char* name;
        std::vector<TempoPoint> points;
        std::int64_t start;
        std::int64_t end;
    };
    // Cases: rising and falling ramps, a ramp cut on both sides by the range, and a mix of steps,
    // both curve kinds and a held tempo that runs to 19,200, past the last point.
    const std::vector<Case> cases = {
        { "linear 60 to 240 over four bars",
          { point(0, 60.0, TempoCurve::linear), point(15'360, 240.0) },
          0,
          15'360 },
        { "smooth 180 down to 50", { point(0, 180.0, TempoCurve::smooth), point(15'360, 50.0) }, 0, 15'360 },
        { "ramp cut by the range",
          { point(0, 60.0, TempoCurve::linear), point(15'360, 240.0) },
          5'001,
          9'999 },
        { "steps, ramps and a held end",
          { point(0, 100.0), point(3'840, 100.0, TempoCurve::linear), point(7'680, 400.0, TempoCurve::smooth),
            point(11'520, 90.0) },
          0,
          19'200 },
    };
    for (const auto& c : cases)
    {
        const auto timeline = mapOf(c.points, 19'200);
        const auto events = midiTempoEvents(timeline, c.start, c.end, oneMillisecond, writerBudget);
        ASSERT_FALSE(events.empty()) << c.name;
        // The first event sits at the range start, and ticks strictly increase, so no two events
        // share a tick.
        EXPECT_EQ(events.front().tick, c.start) << c.name;
        for (std::size_t i = 1; i < events.size(); ++i)
            EXPECT_LT(events[i - 1].tick, events[i].tick) << c.name;
        const auto error = playbackError(timeline, events, c.start, c.end);
        // The largest error must stay within 0.8 ms, tighter than the 1 ms tolerance (1e-9 allows
        // for floating-point slack). The end error must stay within the full tolerance.
        EXPECT_LE(error.largest, 0.8 * oneMillisecond + 1e-9) << c.name;
        EXPECT_LE(error.atEnd, oneMillisecond) << c.name;
    }

    const auto ramp = mapOf({ point(0, 60.0, TempoCurve::linear), point(15'360, 240.0) }, 15'360);
    const auto events = midiTempoEvents(ramp, 0, 15'360, oneMillisecond, writerBudget);
    // A four-bar ramp from 60 to 240 BPM needs more than four events, and the microseconds per
    // quarter never rise while the tempo climbs.
    EXPECT_GT(events.size(), 4u);
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(quarterMicroseconds(events[i]), quarterMicroseconds(events[i - 1])) << "a rising tempo";
}

TEST(MidiTempoEncoding, AVeryLongStepSegmentIsSplitWhenRoundingWouldDrift)
{
    // 97 BPM is 618,556.7 us per quarter: whole microseconds drift 0.3 us per quarter, so 4,000
    // quarters at one rounded value would be off by more than 0.8 ms.
    const std::int64_t end = 4'000 * 960;
    const auto timeline = mapOf({ point(0, 97.0) }, end);
    const auto events = midiTempoEvents(timeline, 0, end, oneMillisecond, writerBudget);
    // The long step at 97 BPM is split into more than one event, and the end error stays within 1
    // ms.
    EXPECT_GT(events.size(), 1u);
    EXPECT_LE(playbackError(timeline, events, 0, end).atEnd, oneMillisecond);
}

TEST(MidiTempoEncoding, RefusesBadRangesAndTooSmallBudgets)
{
    const auto ramp = mapOf({ point(0, 60.0, TempoCurve::linear), point(15'360, 240.0) }, 15'360);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string badRange = "Invalid MIDI tempo export range.";
    struct Case
    {
        std::int64_t start;
        std::int64_t end;
        double tolerance;
    };
    // Refused with the range message: an end past the timeline's 15,360, an empty range, a
    // negative start, and a tolerance that is zero, NaN, negative or infinite.
    for (const auto& c : { Case { 0, 15'361, oneMillisecond }, Case { 960, 960, oneMillisecond },
                           Case { -1, 960, oneMillisecond }, Case { 0, 960, 0.0 }, Case { 0, 960, nan },
                           Case { 0, 960, -1.0 }, Case { 0, 960, std::numeric_limits<double>::infinity() } })
    {
        try
        {
            (void)midiTempoEvents(ramp, c.start, c.end, c.tolerance, writerBudget);
            ADD_FAILURE() << c.start << " " << c.end << " " << c.tolerance;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_EQ(error.what(), badRange);
        }
    }

    try
    {
        (void)midiTempoEvents(ramp, 0, 15'360, oneMillisecond, 1);
        ADD_FAILURE() << "a ramp needs more than one event";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  "MIDI tempo event budget cannot represent this ramp within 1 ms.");
    }
    const auto enough = midiTempoEvents(ramp, 0, 15'360, oneMillisecond, writerBudget);
    // A budget exactly equal to the count that the large budget produced is accepted, so the count
    // may reach the budget.
    EXPECT_NO_THROW((void)midiTempoEvents(ramp, 0, 15'360, oneMillisecond, enough.size()));
}

TEST(MidiTempoEncoding, RefusesARampThatOneTickCannotFollow)
{
    // At 1000 BPM a tick lasts 62.5 us; a microsecond tolerance cannot be met by whole ticks.
    const auto ramp = mapOf({ point(0, 1'000.0, TempoCurve::linear), point(960, 4.0) }, 960);
    try
    {
        (void)midiTempoEvents(ramp, 0, 960, 1e-6, writerBudget);
        FAIL() << "expected a refusal";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  "MIDI tick resolution cannot represent the tempo ramp within 1 ms.");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
