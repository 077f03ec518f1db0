/*
 * Checks the song edits that add, rewrite, switch and remove automation lanes. A new lane gets a
 * generated id and is refused when the song lacks its target or its track is locked; point
 * rewrites must name the lane's current revision, which each real change raises by one; and edits
 * that would alter a ramp through a locked section are refused. refusalOf yields the message each
 * refused edit gives.
 */
#include "document/mixer/AutomationEdits.h"
#include "document/support/MixerTestSongs.h"
#include "document/support/SongEditRefusal.h"

#include <gtest/gtest.h>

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
using tests::refusalOf;

TEST(AutomationEdits, AddLaneCreatesAReadingLaneWithoutPoints)
{
    auto song = tests::mixerSong({ "t1" });
    // The two empty strings name nothing further for this target; the last argument is the
    // controller number.
    const auto id = addAutomationLane(song, "t1", AutomationTarget::midiController, "", "", 74);
    EXPECT_TRUE(id.starts_with("automation-")) << id;
    ASSERT_EQ(song.automationLanes.size(), 1u);
    const auto& lane = song.automationLanes[0];
    EXPECT_EQ(lane.id, id);
    EXPECT_EQ(lane.targetId, "t1");
    EXPECT_EQ(lane.target, AutomationTarget::midiController);
    EXPECT_EQ(lane.controllerNumber, 74);
    EXPECT_EQ(lane.readMode, AutomationReadMode::read);
    EXPECT_TRUE(lane.points.empty());
    // A new lane starts at revision 0, so a first point rewrite must name 0.
    EXPECT_EQ(lane.revision, 0u);
}

TEST(AutomationEdits, AddLaneRefusesTargetsThatAreNotThere)
{
    auto song = tests::mixerSong({ "t1" });
    song.tracks.push_back(tests::audioTrack("audio"));
    const auto unavailable = "Choose an available automation target.";
    // Pitch bend needs a MIDI track, so an audio track is no target for it.
    EXPECT_EQ(refusalOf(song, [](Song& s)
                        { addAutomationLane(s, "audio", AutomationTarget::pitchBend, "", "", 0); }),
              unavailable);
    // The track has no send with this id.
    EXPECT_EQ(refusalOf(song, [](Song& s)
                        { addAutomationLane(s, "t1", AutomationTarget::sendLevel, "send-x", "", 0); }),
              unavailable);
    // 6 is no named target.
    EXPECT_EQ(refusalOf(song, [](Song& s)
                        { addAutomationLane(s, "t1", static_cast<AutomationTarget>(6), "", "", 0); }),
              unavailable);
    // Controller numbers stop at 127.
    EXPECT_EQ(refusalOf(song, [](Song& s)
                        { addAutomationLane(s, "t1", AutomationTarget::midiController, "", "", 128); }),
              "Automation MIDI controller number must be0\u2013127.");

    // Even a valid volume lane is refused once its track is locked.
    song.tracks[0].locked = true;
    EXPECT_EQ(
        refusalOf(song, [](Song& s) { addAutomationLane(s, "t1", AutomationTarget::volume, "", "", 0); }),
        "Unlock the track before editing its automation.");
}

class AutomationPointEdits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song = tests::mixerSong({ "t1" });
        // A pan lane whose two points already have ids, at revision 4 so that stale revisions can
        // be tried.
        song.automationLanes.push_back(makeLane(
            "lane", "t1", AutomationTarget::pan,
            { point(0, 0.0, AutomationCurve::linear, "p1"), point(960, 1.0, AutomationCurve::hold, "p2") }));
        song.automationLanes[0].revision = 4;
    }

    Song song;
};

TEST_F(AutomationPointEdits, ReplacePointsSortsNamesAndCountsTheChange)
{
    // The points arrive out of order and one lacks an id; revision 4 matches the lane.
    replaceAutomationPoints(song, "lane", 4,
                            { point(1920, -0.5), point(0, 0.25, AutomationCurve::smooth, "p1") });
    const auto& lane = song.automationLanes[0];
    // One real change raises the revision by one.
    EXPECT_EQ(lane.revision, 5u);
    ASSERT_EQ(lane.points.size(), 2u);
    EXPECT_EQ(lane.points[0], point(0, 0.25, AutomationCurve::smooth, "p1"));
    EXPECT_EQ(lane.points[1].tick, 1920);
    // A point without an id gets a generated one starting with point-, while given ids are kept.
    EXPECT_TRUE(lane.points[1].id.starts_with("point-")) << lane.points[1].id;
}

TEST_F(AutomationPointEdits, ReplacePointsWithTheSamePointsChangesNothing)
{
    const auto before = song;
    // The same two points in another order: once sorted nothing differs, so even the revision
    // stays at 4.
    replaceAutomationPoints(
        song, "lane", 4,
        { point(960, 1.0, AutomationCurve::hold, "p2"), point(0, 0.0, AutomationCurve::linear, "p1") });
    EXPECT_EQ(song, before);
}

TEST_F(AutomationPointEdits, ReplacePointsRefusesStaleOrInvalidEdits)
{
    const auto points = std::vector<AutomationPoint> { point(0, 0.5) };
    // Revision 3 is older than the lane's 4.
    EXPECT_EQ(refusalOf(song, [&](Song& s) { replaceAutomationPoints(s, "lane", 3, points); }),
              "The automation changed while this edit was being prepared.");
    EXPECT_EQ(refusalOf(song, [&](Song& s) { replaceAutomationPoints(s, "gone", 4, points); }),
              "The selected automation lane no longer exists.");
    // 1.5 is beyond the pan range.
    EXPECT_EQ(refusalOf(song, [](Song& s) { replaceAutomationPoints(s, "lane", 4, { point(0, 1.5) }); }),
              "Automation value is outside its target range.");
    EXPECT_EQ(refusalOf(song,
                        [](Song& s) {
                            // Two points on one tick break the strict order.
                            replaceAutomationPoints(s, "lane", 4, { point(5, 0.1), point(5, 0.2) });
                        }),
              "Automation points must be strictly ordered inside the song.");

    // At the largest revision the edit cannot raise it, so the edit is refused rather than letting
    // the counter overflow.
    song.automationLanes[0].revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(
        refusalOf(song, [&](Song& s)
                  { replaceAutomationPoints(s, "lane", std::numeric_limits<std::uint64_t>::max(), points); }),
        "Automation revision limit reached.");
}

TEST_F(AutomationPointEdits, ReadModeChangesCountOnlyWhenTheModeChanges)
{
    const auto before = song;
    // Setting the mode the lane already has is no change and leaves the revision at 4.
    setAutomationReadMode(song, "lane", AutomationReadMode::read);
    EXPECT_EQ(song, before);

    setAutomationReadMode(song, "lane", AutomationReadMode::off);
    EXPECT_EQ(song.automationLanes[0].readMode, AutomationReadMode::off);
    EXPECT_EQ(song.automationLanes[0].revision, 5u);

    EXPECT_EQ(refusalOf(song, [](Song& s)
                        { setAutomationReadMode(s, "lane", static_cast<AutomationReadMode>(2)); }),
              "Unknown automation read mode.");
    // The mode is off by now, so read is a real change that would need a higher revision.
    song.automationLanes[0].revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(refusalOf(song, [](Song& s) { setAutomationReadMode(s, "lane", AutomationReadMode::read); }),
              "Automation revision limit reached.");
}

TEST_F(AutomationPointEdits, LockedSectionsGuardModeChangesAndRemoval)
{
    // Bar 0 for one bar covers both points, so the lane's ramp runs through the locked section.
    Section section;
    section.startBar = 0;
    section.bars = 1;
    section.locked = true;
    song.sections.push_back(section);
    const auto guarded = "This automation edit would change a ramp through a locked section.";
    EXPECT_EQ(refusalOf(song, [](Song& s) { setAutomationReadMode(s, "lane", AutomationReadMode::off); }),
              guarded);
    EXPECT_EQ(refusalOf(song, [](Song& s) { removeAutomationLane(s, "lane"); }), guarded);
    // Dropping p2 changes the ramp too, even though p1 is kept as it was.
    EXPECT_EQ(refusalOf(song,
                        [](Song& s) {
                            replaceAutomationPoints(s, "lane", 4,
                                                    { point(0, 0.0, AutomationCurve::linear, "p1") });
                        }),
              guarded);
}

TEST_F(AutomationPointEdits, RemoveLaneKeepsTheOthersInOrder)
{
    song.automationLanes.push_back(makeLane("second", "t1", AutomationTarget::volume));
    // An empty target id names the master.
    song.automationLanes.push_back(makeLane("third", "", AutomationTarget::volume));
    removeAutomationLane(song, "second");
    ASSERT_EQ(song.automationLanes.size(), 2u);
    EXPECT_EQ(song.automationLanes[0].id, "lane");
    EXPECT_EQ(song.automationLanes[1].id, "third");
    // A removed lane id is refused like any missing lane.
    EXPECT_EQ(refusalOf(song, [](Song& s) { removeAutomationLane(s, "second"); }),
              "The selected automation lane no longer exists.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
