/*
 * Checks the automation rules Song enforces: validateAutomation's refusal for each broken rule and
 * the edges it still accepts, its limits on lane and point counts, automationTargetExists for each
 * kind of target, findAutomationLane, and checkAutomationLocks, which guards the points that shape
 * a ramp through a locked section. Each check reports a problem by throwing std::invalid_argument,
 * read here through refusalOf. validateAutomation still passes a send lane whose send is gone,
 * while automationTargetExists reports it missing.
 */
#include "document/model/Song.h"
#include "document/support/MixerTestSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeLane;
using tests::point;

// Runs the action and returns its std::invalid_argument message, or an empty string when it does
// not throw.
std::string refusalOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

// A valid base that each case damages in one way: a volume lane on t1 reaching the top of the
// volume range at 2.0, and a pan lane on the bus at the bottom of its range, -1.0.
Song automatedSong()
{
    auto song = tests::mixerSong({ "t1", "t2" });
    song.tracks[1] = tests::audioTrack("t2");
    song.routingNodes.push_back(tests::routingNode("bus"));
    song.automationLanes.push_back(
        makeLane("volume", "t1", AutomationTarget::volume, { point(0, 0.5), point(3840, 2.0) }));
    song.automationLanes.push_back(makeLane("pan", "bus", AutomationTarget::pan, { point(0, -1.0) }));
    return song;
}

TEST(AutomationRules, ValidationRefusesEachBrokenRule)
{
    struct Case
    {
        const char* name;
        std::function<void(Song&)> damage;
        const char* refusal;
    };
    // Cases damage the first lane, the volume lane on t1, unless they name another.
    const auto volumeLane = [](Song& song) -> AutomationLane& { return song.automationLanes[0]; };
    // Each case breaks one rule on an otherwise valid song; unknown targets, read modes and curves
    // get their own messages, while bad ticks share one message and lane ids another.
    const Case cases[] = {
        { "empty lane id", [&](Song& song) { volumeLane(song).id.clear(); },
          "Automation lane IDs must be nonempty and unique." },
        { "repeated lane id", [](Song& song) { song.automationLanes[1].id = "volume"; },
          "Automation lane IDs must be nonempty and unique." },
        { "missing track", [&](Song& song) { volumeLane(song).targetId = "gone"; },
          "Automation references a missing track/bus." },
        { "unknown target", [&](Song& song) { volumeLane(song).target = static_cast<AutomationTarget>(6); },
          "Unknown automation target." },
        { "unknown read mode",
          [&](Song& song) { volumeLane(song).readMode = static_cast<AutomationReadMode>(2); },
          "Unknown automation read mode." },
        { "negative controller", [&](Song& song) { volumeLane(song).controllerNumber = -1; },
          "Automation MIDI controller number must be0\u2013127." },
        { "controller 128", [&](Song& song) { volumeLane(song).controllerNumber = 128; },
          "Automation MIDI controller number must be0\u2013127." },
        { "two points at one tick", [&](Song& song) { volumeLane(song).points[1].tick = 0; },
          "Automation points must be strictly ordered inside the song." },
        { "point after the end",
          [&](Song& song) { volumeLane(song).points[1].tick = arrangementEndTick(song) + 1; },
          "Automation points must be strictly ordered inside the song." },
        { "negative tick", [&](Song& song) { volumeLane(song).points[0].tick = -1; },
          "Automation points must be strictly ordered inside the song." },
        { "pan 1.5", [](Song& song) { song.automationLanes[1].points[0].value = 1.5; },
          "Automation value is outside its target range." },
        { "volume NaN",
          [&](Song& song) { volumeLane(song).points[0].value = std::numeric_limits<double>::quiet_NaN(); },
          "Automation value is outside its target range." },
        { "volume 2.001", [&](Song& song) { volumeLane(song).points[1].value = 2.001; },
          "Automation value is outside its target range." },
        { "unknown curve",
          [&](Song& song) { volumeLane(song).points[0].curve = static_cast<AutomationCurve>(3); },
          "Unknown automation point curve." },
        { "repeated point id",
          [&](Song& song)
          {
              // Two points of one lane share the id p.
              volumeLane(song).points[0].id = "p";
              volumeLane(song).points[1].id = "p";
          },
          "Automation point IDs must be unique." },
    };
    for (const auto& c : cases)
    {
        auto song = automatedSong();
        // Each case starts from a fresh song, so damage never stacks.
        c.damage(song);
        EXPECT_EQ(refusalOf([&] { song.validateAutomation(); }), c.refusal) << c.name;
    }
    // The undamaged song passes.
    EXPECT_EQ(refusalOf([] { automatedSong().validateAutomation(); }), "");
}

TEST(AutomationRules, ValidationAcceptsTheEdgesOfEachRange)
{
    auto song = automatedSong();
    // Controller 127 with value 127.0 on the arrangement's last tick: the top of each range is
    // still inside it.
    auto controller = makeLane("cc", "t1", AutomationTarget::midiController,
                               { point(0, 0.0), point(arrangementEndTick(song), 127.0) });
    controller.controllerNumber = 127;
    song.automationLanes.push_back(controller);
    // Empty point ids may repeat; the master lane has an empty target id.
    song.automationLanes.push_back(
        makeLane("master", "", AutomationTarget::volume, { point(0, 0.0), point(1, 2.0) }));
    EXPECT_EQ(refusalOf([&] { song.validateAutomation(); }), "");

    // 127.5 is past the controller value range, so its edge is exactly 127.
    song.automationLanes[2].points[1].value = 127.5;
    EXPECT_EQ(refusalOf([&] { song.validateAutomation(); }), "Automation value is outside its target range.");
}

TEST(AutomationRules, ValidationLimitsLanesAndPoints)
{
    auto song = tests::mixerSong({ "t1" });
    // 4,096 lanes are allowed; one more is refused.
    for (int i = 0; i < 4096; ++i)
        song.automationLanes.push_back(makeLane("lane-" + std::to_string(i), "t1", AutomationTarget::volume));
    EXPECT_EQ(refusalOf([&] { song.validateAutomation(); }), "");
    song.automationLanes.push_back(makeLane("one-too-many", "t1", AutomationTarget::volume));
    EXPECT_EQ(refusalOf([&] { song.validateAutomation(); }), "The project exceeds4096 automation lanes.");

    auto dense = tests::mixerSong({ "t1" });
    dense.arrangementBars = 200; // 768,000 ticks
    for (const auto& id : { "a", "b" })
    {
        auto lane = makeLane(id, "t1", AutomationTarget::volume);
        lane.points.reserve(500'000);
        // 500,000 points in each of two lanes total exactly one million, which passes.
        for (std::int64_t tick = 0; tick < 500'000; ++tick)
            lane.points.push_back(point(tick, 1.0));
        dense.automationLanes.push_back(std::move(lane));
    }
    EXPECT_EQ(refusalOf([&] { dense.validateAutomation(); }), "");
    // 600,000 is still inside the song and after the lane's last point, so only the total of
    // 1,000,001 is at fault.
    dense.automationLanes[1].points.push_back(point(600'000, 1.0));
    EXPECT_EQ(refusalOf([&] { dense.validateAutomation(); }), "Automation exceeds one million points.");
}

TEST(AutomationRules, TargetExistsWhereTheControlIs)
{
    auto song = tests::mixerSong({ "midi" });
    song.tracks.push_back(tests::audioTrack("audio"));
    // The MIDI track carries the synth instrument, a delay effect and a send to bus; the master
    // carries a limiter.
    song.tracks[0].instrument = tests::pluginSlot("synth", true);
    song.tracks[0].effects.push_back(tests::pluginSlot("delay"));
    song.tracks[0].sends.push_back(tests::makeSend("send-1", "bus"));
    song.routingNodes.push_back(tests::routingNode("bus"));
    song.masterEffects.push_back(tests::pluginSlot("limiter"));

    struct Case
    {
        const char* targetId;
        AutomationTarget target;
        const char* parameterId;
        const char* slotId;
        bool exists;
    };
    // An empty target id is the master. Send levels need a send on that track, and the master has
    // none here; plugin parameters need both a parameter and a slot on that target's instrument,
    // effects or master effects; MIDI controllers and pitch bend exist only on the MIDI track; 9
    // is no named target.
    const Case cases[] = {
        { "midi", AutomationTarget::volume, "", "", true },
        { "", AutomationTarget::pan, "", "", true },
        { "bus", AutomationTarget::volume, "", "", true },
        { "gone", AutomationTarget::volume, "", "", false },
        { "midi", AutomationTarget::sendLevel, "send-1", "", true },
        { "midi", AutomationTarget::sendLevel, "send-2", "", false },
        { "", AutomationTarget::sendLevel, "send-1", "", false },
        { "midi", AutomationTarget::pluginParameter, "cutoff", "synth", true },
        { "midi", AutomationTarget::pluginParameter, "time", "delay", true },
        { "midi", AutomationTarget::pluginParameter, "", "delay", false },
        { "midi", AutomationTarget::pluginParameter, "time", "", false },
        { "bus", AutomationTarget::pluginParameter, "time", "delay", false },
        { "", AutomationTarget::pluginParameter, "ceiling", "limiter", true },
        { "midi", AutomationTarget::midiController, "", "", true },
        { "midi", AutomationTarget::pitchBend, "", "", true },
        { "audio", AutomationTarget::pitchBend, "", "", false },
        { "bus", AutomationTarget::midiController, "", "", false },
        { "", AutomationTarget::midiController, "", "", false },
        { "midi", static_cast<AutomationTarget>(9), "", "", false },
    };
    for (const auto& c : cases)
    {
        // Cases differ only in target, parameter and slot, so the lane id can repeat.
        auto lane = makeLane("lane", c.targetId, c.target);
        lane.parameterId = c.parameterId;
        lane.pluginSlotId = c.slotId;
        EXPECT_EQ(song.automationTargetExists(lane), c.exists)
            << c.targetId << " " << static_cast<int>(c.target) << " " << c.parameterId << " " << c.slotId;
    }
}

TEST(AutomationRules, ASendLaneOutlivesItsSendInValidationOnly)
{
    auto song = tests::mixerSong({ "t1" });
    song.routingNodes.push_back(tests::routingNode("bus"));
    song.tracks[0].sends.push_back(tests::makeSend("send-1", "bus"));
    auto lane = makeLane("send-lane", "t1", AutomationTarget::sendLevel, { point(0, 1.0) });
    lane.parameterId = "send-1";
    song.automationLanes.push_back(lane);
    EXPECT_TRUE(song.automationTargetExists(lane));
    // With the send gone, validation still passes while the lane's target no longer exists.
    song.tracks[0].sends.clear();
    EXPECT_EQ(refusalOf([&] { song.validateAutomation(); }), "");
    EXPECT_FALSE(song.automationTargetExists(lane));
}

TEST(AutomationRules, FindAutomationLaneNamesAMissingLane)
{
    auto song = automatedSong();
    // The lane is found by id and returned by reference into the song.
    EXPECT_EQ(&song.findAutomationLane("pan"), &song.automationLanes[1]);
    EXPECT_EQ(refusalOf([&] { static_cast<void>(song.findAutomationLane("gone")); }),
              "The selected automation lane no longer exists.");
}

// A locked section over bars 4 to 8 guards ticks 15,360 to 30,720: the last point at or before
// the start (here 12,000), every point inside, and the first point at or after the end (40,000).
class AutomationLocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song = tests::mixerSong({ "t1" });
        song.arrangementBars = 16;
        Section section;
        section.id = "chorus";
        section.startBar = 4;
        section.bars = 4;
        section.locked = true;
        song.sections.push_back(section);
        // b, the last point at or before tick 15,360, c inside the section, and d, the first at or
        // after 30,720, shape the ramp through the section; a and e do not.
        lane = makeLane("lane", "t1", AutomationTarget::volume,
                        { point(0, 0.0, AutomationCurve::linear, "a"),
                          point(12'000, 0.2, AutomationCurve::linear, "b"),
                          point(20'000, 1.0, AutomationCurve::linear, "c"),
                          point(40'000, 0.5, AutomationCurve::linear, "d"),
                          point(50'000, 0.4, AutomationCurve::linear, "e") });
        song.automationLanes.push_back(lane);
    }

    // Checks a replacement of the fixture lane's points by the given points.
    std::string refusalFor(const std::vector<AutomationPoint>& points) const
    {
        return refusalOf([&] { song.checkAutomationLocks(lane, points); });
    }

    Song song;
    AutomationLane lane;
};

constexpr const char* throughLockedSection =
    "This automation edit would change a ramp through a locked section.";

TEST_F(AutomationLocks, RefusesChangesOfTheGoverningPoints)
{
    auto moved = lane.points;
    // Moves c within the section.
    moved[2].tick = 21'000;
    EXPECT_EQ(refusalFor(moved), throughLockedSection);

    auto before = lane.points;
    before[1].value = 0.3; // the ramp into the section
    EXPECT_EQ(refusalFor(before), throughLockedSection);

    auto after = lane.points;
    after[3].curve = AutomationCurve::hold; // the ramp out of it
    EXPECT_EQ(refusalFor(after), throughLockedSection);

    auto added = lane.points;
    // A new point inside the section changes the ramp even though no old point moves.
    added.insert(added.begin() + 3, point(30'000, 0.7));
    EXPECT_EQ(refusalFor(added), throughLockedSection);

    EXPECT_EQ(refusalFor({}), throughLockedSection); // switching the lane off or removing it
}

TEST_F(AutomationLocks, AllowsEditsOutsideTheGoverningPoints)
{
    auto later = lane.points;
    // e lies after d, so changing it or adding a later point leaves the section alone.
    later[4].value = 0.9;
    later.push_back(point(60'000, 0.1));
    EXPECT_EQ(refusalFor(later), "");

    auto earlier = lane.points;
    // a lies before b, so its value does not reach the section.
    earlier[0].value = 1.5;
    EXPECT_EQ(refusalFor(earlier), "");

    // Unsorted new points are compared in tick order.
    auto shuffled = lane.points;
    // Swapping a and e gives the same points once sorted by tick.
    std::swap(shuffled[0], shuffled[4]);
    EXPECT_EQ(refusalFor(shuffled), "");

    // A lane whose points all lie after the section governs nothing in it.
    const auto lateLane = makeLane("late", "t1", AutomationTarget::volume, { point(31'000, 1.0) });
    EXPECT_EQ(refusalOf([&] { song.checkAutomationLocks(lateLane, {}); }), "");
    // A lone point after the section shapes no ramp through it, so removing it or adding one at
    // the end tick 30,720 is allowed.
    EXPECT_EQ(refusalOf([&] { song.checkAutomationLocks(lateLane, { point(30'720, 1.0) }); }), "");
    // 30,000 lies inside the section and is refused.
    EXPECT_EQ(refusalOf([&] { song.checkAutomationLocks(lateLane, { point(30'000, 1.0) }); }),
              throughLockedSection);
}

TEST_F(AutomationLocks, GuardsTheFourFourSpanAndTheRealSpanInAnotherMeter)
{
    // 3/4 shortens each bar to 2,880 ticks, so bar 4 starts at 4 × 2,880 = 11,520 and the section
    // ends at 23,040.
    MeterPoint threeFour;
    threeFour.numerator = 3;
    song.meters.push_back(threeFour);
    // In 3/4 the section really covers ticks 11,520 to 23,040.
    ASSERT_EQ(song.sectionStartTick(song.sections[0]), 11'520);

    // 25,000 is the first point after the real span and lies inside the 4/4 span; 40,000 is
    // governed by the 4/4 span alone and 12,000 by the real span alone.
    lane.points = {
        point(0, 0.0, AutomationCurve::linear, "a"),      point(12'000, 0.2, AutomationCurve::linear, "b"),
        point(14'000, 0.3, AutomationCurve::linear, "c"), point(25'000, 0.8, AutomationCurve::linear, "x"),
        point(40'000, 0.5, AutomationCurve::linear, "d"), point(50'000, 0.4, AutomationCurve::linear, "e")
    };

    // d at 40,000 is the first point at or after 30,720 in the 4/4 span, while x is the first
    // after the real span, so only the 4/4 guard refuses this.
    auto fourFourOnly = lane.points;
    fourFourOnly[4].value = 0.6;
    EXPECT_EQ(refusalFor(fourFourOnly), throughLockedSection);

    auto realOnly = lane.points;
    // b at 12,000 is inside the real span, while in the 4/4 span c at 14,000 is the last point
    // before 15,360, so only the real-span guard refuses this.
    realOnly[1].value = 0.9;
    EXPECT_EQ(refusalFor(realOnly), throughLockedSection);

    auto outside = lane.points;
    // e follows both d and x and lies outside both spans.
    outside[5].value = 0.1;
    EXPECT_EQ(refusalFor(outside), "");
}

TEST_F(AutomationLocks, ALockedTrackRefusesEveryAutomationEdit)
{
    song.sections.clear();
    // With no sections at all, a locked track still refuses edits to its lanes.
    song.tracks[0].locked = true;
    EXPECT_EQ(refusalFor(lane.points), "Unlock the track before editing its automation.");
    const auto master = makeLane("master", "", AutomationTarget::volume);
    // The master lane has no track that could be locked, so it passes.
    EXPECT_EQ(refusalOf([&] { song.checkAutomationLocks(master, {}); }), "");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
