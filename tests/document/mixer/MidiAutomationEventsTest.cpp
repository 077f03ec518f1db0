/*
 * Tests midiAutomationEvents, which turns a track's MIDI controller and pitch-bend automation
 * lanes into a tick-ordered list of events written as {tick, controller, value, pitchBend}.
 * Controller lanes emit an event each time the rounded curve reaches a new integer value, plus one
 * per point, while pitch-bend lanes are sampled on a ten-tick grid. Value conversion, which lanes
 * count, ordering at a shared tick and the streaming event limit are each checked on their own.
 */
#include "document/mixer/MidiAutomationEvents.h"
#include "document/support/MixerTestSongs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeLane;
using tests::point;

// Wraps makeLane for a midiController lane and sets the controller number that each event of the
// lane carries.
AutomationLane controllerLane(std::string id, std::string trackId, std::int32_t controller,
                              std::vector<AutomationPoint> points)
{
    auto lane =
        makeLane(std::move(id), std::move(trackId), AutomationTarget::midiController, std::move(points));
    lane.controllerNumber = controller;
    return lane;
}

TEST(MidiAutomationEvents, AControllerRampSendsOneEventPerStepWhereTheCurveReachesIt)
{
    auto song = tests::mixerSong({ "t1" });
    song.automationLanes.push_back(controllerLane("cc", "t1", 11, { point(0, 0.0), point(1270, 127.0) }));
    const auto events = midiAutomationEvents(song, "t1");
    // A linear 0 to 127 ramp over 1270 ticks crosses a half-value every ten ticks: value 1 starts
    // at tick 5 where the curve is 0.5, value 2 at tick 15, value 127 at tick 1265. That gives 128
    // step events for 0 through 127 plus one for the end point, 129 in all.
    ASSERT_EQ(events.size(), 129u);
    EXPECT_EQ(events[0], (MidiAutomationEvent { 0, 11, 0, false }));
    EXPECT_EQ(events[1], (MidiAutomationEvent { 5, 11, 1, false }));
    EXPECT_EQ(events[2], (MidiAutomationEvent { 15, 11, 2, false }));
    EXPECT_EQ(events[127], (MidiAutomationEvent { 1265, 11, 127, false }));
    EXPECT_EQ(events[128], (MidiAutomationEvent { 1270, 11, 127, false }));
    for (std::size_t i = 1; i <= 127; ++i)
        EXPECT_EQ(events[i].value, static_cast<std::int32_t>(i));

    // With a hold curve the value jumps only at the next point, so just the two points produce
    // events.
    song.automationLanes[0].points[0].curve = AutomationCurve::hold;
    const auto held = midiAutomationEvents(song, "t1");
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0], (MidiAutomationEvent { 0, 11, 0, false }));
    EXPECT_EQ(held[1], (MidiAutomationEvent { 1270, 11, 127, false }));
}

TEST(MidiAutomationEvents, AFallingSmoothRampStepsDownOncePerValue)
{
    auto song = tests::mixerSong({ "t1" });
    song.automationLanes.push_back(
        controllerLane("cc", "t1", 1, { point(0, 10.0, AutomationCurve::smooth), point(960, 0.0) }));
    const auto events = midiAutomationEvents(song, "t1");
    // Ten downward steps give eleven events for values 10 through 0, plus one more for the end
    // point at tick 960.
    ASSERT_EQ(events.size(), 12u);
    for (std::int32_t step = 0; step <= 10; ++step)
        EXPECT_EQ(events[static_cast<std::size_t>(step)].value, 10 - step);
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].tick, events[i].tick);
    // Each step lands on the first tick whose curve value rounds to it.
    const auto& lane = song.automationLanes[0];
    for (std::size_t i = 1; i <= 10; ++i)
    {
        const auto tick = events[i].tick;
        EXPECT_LE(midiControllerValue(lane.valueAt(tick, 10.0)), events[i].value);
        EXPECT_GT(midiControllerValue(lane.valueAt(tick - 1, 10.0)), events[i].value);
    }
}

TEST(MidiAutomationEvents, PitchBendIsSampledEveryTenTicks)
{
    auto song = tests::mixerSong({ "t1" });
    song.automationLanes.push_back(
        makeLane("bend", "t1", AutomationTarget::pitchBend, { point(0, -1.0), point(100, 1.0) }));
    const auto events = midiAutomationEvents(song, "t1");
    // Ticks 0 through 100 at ten-tick spacing give eleven samples, and bend events carry
    // controller 0.
    ASSERT_EQ(events.size(), 11u);
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].tick, static_cast<std::int64_t>(i) * 10);
        EXPECT_TRUE(events[i].pitchBend);
        EXPECT_EQ(events[i].controller, 0);
    }
    EXPECT_EQ(events.front().value, 0);
    // Halfway through, the curve is 0.0, which maps to the centre value 8192.
    EXPECT_EQ(events[5].value, 8192);
    EXPECT_EQ(events.back().value, 16383);
}

TEST(MidiAutomationEvents, ValueConversionRoundsHalvesAwayFromZeroAndClamps)
{
    // Pitch bend maps -1 to 0, 0 to 8192 and 1 to 16383, clamping beyond; controller values round
    // 0.5 up to 1 and clamp to 0 through 127.
    EXPECT_EQ(midiPitchBendValue(-1.0), 0);
    EXPECT_EQ(midiPitchBendValue(0.0), 8192);
    EXPECT_EQ(midiPitchBendValue(1.0), 16383);
    EXPECT_EQ(midiPitchBendValue(2.0), 16383);
    EXPECT_EQ(midiControllerValue(0.5), 1);
    EXPECT_EQ(midiControllerValue(126.5), 127);
    EXPECT_EQ(midiControllerValue(-3.0), 0);
    EXPECT_EQ(midiControllerValue(300.0), 127);
}

TEST(MidiAutomationEvents, OnlyReadingMidiLanesOfAMidiTrackContribute)
{
    auto song = tests::mixerSong({ "t1", "t2" });
    song.tracks.push_back(tests::audioTrack("audio"));
    auto off = controllerLane("off", "t1", 1, { point(0, 64.0) });
    off.readMode = AutomationReadMode::off;
    song.automationLanes = { off, controllerLane("other", "t2", 1, { point(0, 64.0) }),
                             makeLane("volume", "t1", AutomationTarget::volume, { point(0, 1.0) }),
                             controllerLane("audio-cc", "audio", 1, { point(0, 64.0) }) };
    // The off lane, the volume lane, the audio track's controller lane and an unknown track all
    // give no events rather than an error; only t2's Read controller lane yields one.
    EXPECT_TRUE(midiAutomationEvents(song, "t1").empty());
    EXPECT_TRUE(midiAutomationEvents(song, "audio").empty());
    EXPECT_TRUE(midiAutomationEvents(song, "missing").empty());
    EXPECT_EQ(midiAutomationEvents(song, "t2").size(), 1u);
}

TEST(MidiAutomationEvents, EventsAtOneTickKeepLaneOrder)
{
    auto song = tests::mixerSong({ "t1" });
    song.automationLanes = { controllerLane("first", "t1", 7,
                                            { point(0, 1.0), point(480, 2.0, AutomationCurve::hold) }),
                             controllerLane("second", "t1", 10, { point(480, 3.0) }) };
    const auto events = midiAutomationEvents(song, "t1");
    // Both lanes have an event at tick 480, and the first lane's comes before the second's.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (MidiAutomationEvent { 0, 7, 1, false }));
    EXPECT_EQ(events[1].value, 2); // the ramp's own step, then the point, both of the first lane
    EXPECT_EQ(events[2], (MidiAutomationEvent { 480, 7, 2, false }));
    EXPECT_EQ(events[3], (MidiAutomationEvent { 480, 10, 3, false }));
}

TEST(MidiAutomationEvents, TheEventListStopsAtTheStreamingLimit)
{
    const auto lane = controllerLane("cc", "t1", 1, {});
    std::vector<MidiAutomationEvent> events(maxMidiAutomationEvents - 1);
    appendMidiAutomationEvent(events, lane, false, 0, 1);
    // Filling the last free slot is allowed; the next append throws.
    EXPECT_EQ(events.size(), maxMidiAutomationEvents);
    EXPECT_THROW(
        {
            try
            {
                appendMidiAutomationEvent(events, lane, false, 0, 1);
            }
            catch (const std::invalid_argument& error)
            {
                // The message is checked inside the handler and rethrown, so EXPECT_THROW still
                // sees std::invalid_argument.
                EXPECT_STREQ(error.what(), "The MIDI automation exceeds the streaming event limit.");
                throw;
            }
        },
        std::invalid_argument);

    auto song = tests::mixerSong({ "t1" });
    // A pitch-bend ramp over 8,000,020 ticks samples 800,003 points at ten-tick spacing, enough to
    // pass the limit, so the whole call throws.
    song.automationLanes.push_back(
        makeLane("bend", "t1", AutomationTarget::pitchBend, { point(0, -1.0), point(8'000'020, 1.0) }));
    EXPECT_THROW(static_cast<void>(midiAutomationEvents(song, "t1")), std::invalid_argument);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
