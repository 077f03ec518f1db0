/*
 * Checks that sourceLocalBounceSong turns a source-local bounce plan into a song in pattern time.
 * The arrangement's other tracks are cut to the placement window and shifted so that the window
 * starts at tick 0. Automation is moved by the placement origin, and a plan without an arrangement
 * gives back the plan's own song with the shared kit mix applied. Each test builds an arrangement
 * around the one-bar pattern "p" that clip "c" places at bar 4, then hands it to
 * tests::sourceLocalPlan.
 */
#include "delivery/bounce/SourceLocalBounceSong.h"

#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/SourceLocalFixtures.h"
#include "document/mixer/SharedKitMix.h"
#include "document/patterns/NoteSeed.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::barTicks;

// Bar 4 is 15,360 ticks, where clip "c" starts pattern "p" in placementSong. The window the tests
// expect runs from here up to, but not including, origin + barTicks.
constexpr std::int64_t origin = 4 * barTicks;

// The lane's id is built from targetId before targetId is moved into the lane, so these two lines
// must stay in this order.
AutomationLane volumeLane(std::string targetId, std::vector<AutomationPoint> points)
{
    AutomationLane lane;
    lane.id = "lane-" + targetId;
    lane.targetId = std::move(targetId);
    lane.points = std::move(points);
    return lane;
}

// Beside the placement: a "pad" track playing straight onto bus "bus", with notes around the
// window, controllers set before it and volume automation; "lead" itself feeds the bus too.
Song arrangementAroundThePlacement()
{
    auto song = tests::placementSong();
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    song.routingNodes.push_back(bus);
    // The lead keeps both its output and a half-level send to "bus", so the test can check that
    // the played track's routing survives the bounce.
    song.tracks[0].outputTarget = "bus";
    song.tracks[0].sends = { Send { "lead-send", "bus", 0.5f } };

    auto pad = test::midiTrack("pad");
    pad.outputTarget = "bus";
    // Traced against the window: "across-start" has 500 of its 1,500 ticks inside and "across-end"
    // has 10. "after" starts exactly at the window's end and "before" ends 100 ticks ahead of it,
    // so only three notes survive.
    pad.notes = {
        test::patternNote(origin - 1000, 1500, 48, "across-start"),
        test::patternNote(origin + 100, 200, 50, "inside"),
        test::patternNote(origin + barTicks - 10, 500, 52, "across-end"),
        test::patternNote(origin + barTicks, 100, 53, "after"),
        test::patternNote(origin - 500, 400, 55, "before"),
    };
    // Only "inside" has a stored seed; "across-start" has none, so its seed must come from
    // noteSeed.
    pad.notes[1].variationSeed = 77;
    // The first three events fall before the window, so only the last value of each controller
    // carries in at tick 0 (7 = 60, 1 = 20). The event at origin + barTicks is kept at tick
    // barTicks, while the one a tick later is dropped.
    pad.controllers = {
        test::controllerEvent(100, 7, 50),
        test::controllerEvent(200, 1, 20),
        test::controllerEvent(300, 7, 60),
        test::controllerEvent(origin + 10, 1, 90),
        test::controllerEvent(origin + barTicks, 11, 5),
        test::controllerEvent(origin + barTicks + 1, 11, 6),
    };
    song.tracks.push_back(pad);
    // Linear from 0 at tick 0 to 1 at bar 8, so the value at the window's start (bar 4) is 0.5.
    song.automationLanes = { volumeLane("pad", { { 0, 0.0, AutomationCurve::linear, "a" },
                                                 { 8 * barTicks, 1.0, AutomationCurve::linear, "b" } }) };
    return song;
}

TEST(SourceLocalBounceSong, CutsTheOtherTracksToThePlacementWindowInPatternTime)
{
    const auto plan = tests::sourceLocalPlan(arrangementAroundThePlacement());
    const auto song = sourceLocalBounceSong(plan);

    ASSERT_EQ(song.tracks.size(), 2u);
    const auto& lead = song.tracks[0];
    EXPECT_EQ(lead.id, "lead");
    EXPECT_EQ(lead.outputTarget, "bus") << "the played track keeps its arrangement routing";
    EXPECT_EQ(lead.sends, plan.arrangementSong->tracks[0].sends);
    // Pattern "p" holds two notes, so the played track has exactly two.
    EXPECT_EQ(lead.notes.size(), 2u);

    const auto& pad = song.tracks[1];
    const auto& original = plan.arrangementSong->tracks[1];
    ASSERT_EQ(pad.notes.size(), 3u);
    EXPECT_EQ(pad.notes[0].id, "across-start");
    EXPECT_EQ(pad.notes[0].start, 0) << "a note sounding into the window starts at tick 0";
    EXPECT_EQ(pad.notes[0].length, 500) << "with what is left of it";
    // The cut note has no stored seed, so it must carry the seed of the whole note in the
    // arrangement rather than one computed for its shortened form.
    EXPECT_EQ(pad.notes[0].variationSeed, noteSeed(*plan.arrangementSong, original, original.notes[0]))
        << "its chance decisions are those of the whole note";
    EXPECT_EQ(pad.notes[1].start, 100);
    EXPECT_EQ(pad.notes[1].variationSeed, 77u) << "a stored seed stays";
    EXPECT_EQ(pad.notes[2].start, barTicks - 10);
    EXPECT_EQ(pad.notes[2].length, 10) << "a note running past the window is cut at its end";
    EXPECT_TRUE(pad.midiClips.empty() && pad.phrases.empty());

    // These are the controllers in the order the bounce emits them: the two carried values at tick
    // 0, then the in-window events moved back by origin.
    const std::vector<std::pair<std::int64_t, std::pair<std::int32_t, std::int32_t>>> expected {
        { 0, { 7, 60 } }, { 0, { 1, 20 } }, { 10, { 1, 90 } }, { barTicks, { 11, 5 } }
    };
    ASSERT_EQ(pad.controllers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(pad.controllers[i].tick, expected[i].first) << i;
        EXPECT_EQ(pad.controllers[i].controller, expected[i].second.first) << i;
        EXPECT_EQ(pad.controllers[i].value, expected[i].second.second) << i;
    }
    // A carried controller value is a new event, so it has no id and no region.
    EXPECT_TRUE(pad.controllers[0].id.empty() && pad.controllers[0].regionId.empty());

    EXPECT_EQ(song.routingNodes, plan.arrangementSong->routingNodes);
    ASSERT_EQ(song.automationLanes.size(), 1u);
    const auto& points = song.automationLanes[0].points;
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().tick, 0);
    EXPECT_DOUBLE_EQ(points.front().value, 0.5) << "the lane's value where the window starts";
    // The lane ends at the window's end, barTicks in pattern time.
    EXPECT_EQ(points.back().tick, barTicks);
}

TEST(SourceLocalBounceSong, ShiftsAutomationOfANegativeOriginToPatternTime)
{
    auto arrangement = tests::placementSong();
    // The placement plays the pattern from its second half: pattern tick 0 lies before the song.
    arrangement.tracks[0].midiClips[0] = test::makeClip("c", "p", 0, barTicks / 2);
    arrangement.tracks[0].midiClips[0].sourceOffset = barTicks / 2;
    arrangement.automationLanes = { volumeLane(
        "lead", { { 0, 0.25, AutomationCurve::hold, "a" }, { 960, 0.75, AutomationCurve::hold, "b" } }) };
    const auto plan = tests::sourceLocalPlan(arrangement);
    ASSERT_EQ(plan.placementOriginTick, -barTicks / 2);
    const auto song = sourceLocalBounceSong(plan);
    ASSERT_EQ(song.automationLanes.size(), 1u);
    const auto& points = song.automationLanes[0].points;
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points[0].tick, barTicks / 2) << "the song's tick 0 is pattern tick 1,920";
    EXPECT_DOUBLE_EQ(points[0].value, 0.25);
    EXPECT_EQ(points[1].tick, barTicks / 2 + 960);
    EXPECT_DOUBLE_EQ(points[1].value, 0.75);

    // This is the same lane with the clip at tick 0 and no source offset, which gives origin 0 and
    // no shift.
    auto atZero = tests::placementSong();
    atZero.tracks[0].midiClips[0].start = 0;
    atZero.automationLanes = arrangement.automationLanes;
    const auto unshifted = sourceLocalBounceSong(tests::sourceLocalPlan(atZero));
    EXPECT_EQ(unshifted.automationLanes[0].points[1].tick, 960) << "origin 0 keeps automation where it was";
}

// A plan with no arrangementSong has nothing to cut, so the result must equal the plan's song
// passed through withSharedKitMix. The split kit song makes that step visible in kitMixChannels.
TEST(SourceLocalBounceSong, WithoutAnArrangementIsThePlansSongInItsEngineForm)
{
    MidiBouncePlan plan;
    plan.song = std::make_shared<const Song>(test::splitKitSong());
    const auto song = sourceLocalBounceSong(plan);
    EXPECT_EQ(song, withSharedKitMix(*plan.song));
    EXPECT_FALSE(song.kitMixChannels.empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
