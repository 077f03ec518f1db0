/*
 * Checks that the routing section (per-track outputs and sends, routing nodes with effects and
 * sends, automation lanes and points) is written as text and read back into a song whose tracks
 * are already read. The write and read functions are driven through string streams. The tests
 * cover an exact round trip, the literal layout and the rule that tracks must match the song's
 * tracks. They also cover per-document count limits, shared budgets across lanes and sends, and
 * that a claimed count allocates no more than the items actually present.
 */
#include "project/text/ProjectTextRouting.h"

#include "project/support/ProjectTextTestSupport.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;
using test::projectTextInput;
using test::writtenBy;

// Error text that every count-limit refusal in this file is expected to produce.
constexpr const char* badCount = "Damaged project: excessive or negative item count.";

Track trackWithId(std::string id)
{
    Track track;
    track.id = std::move(id);
    return track;
}

Send send(std::string id, std::string target, float level)
{
    Send result;
    result.id = std::move(id);
    result.targetId = std::move(target);
    result.level = level;
    return result;
}

// Builds a song that sets as many routing fields as possible: an output target, a sidechain
// pre-fader send to another track, a disabled send, a node name with quotes to escape, one default
// plugin among the effects, node sends, a return with an empty output, and a lane value of 1/3
// that only survives if doubles are written at full precision.
Song mixedSong()
{
    Song song;
    song.tracks = { trackWithId("drums"), trackWithId("bass") };
    song.tracks[0].outputTarget = "bus-1";
    song.tracks[0].sends = { send("s1", "ret-1", 0.7f), send("s2", "bass", 1.0f) };
    song.tracks[0].sends[1].sidechain = true;
    song.tracks[0].sends[1].preFader = true;
    song.tracks[1].sends = { send("s3", "ret-1", 0.25f) };
    song.tracks[1].sends[0].enabled = false;

    RoutingNode bus;
    bus.id = "bus-1";
    bus.name = "Drum \"bus\"";
    bus.gain = 0.5f;
    bus.pan = -0.25f;
    bus.mute = true;
    PluginState compressor;
    compressor.id = "comp";
    compressor.name = "Compressor";
    compressor.format = "Quillvane";
    compressor.identifier = "quillvane.effect.compressor";
    bus.effects = { compressor, PluginState {} };
    bus.sends = { send("s4", "ret-1", 0.5f) };
    RoutingNode ret;
    ret.id = "ret-1";
    ret.name = "Reverb";
    ret.type = 1;
    ret.outputTarget = "";
    song.routingNodes = { bus, ret };

    AutomationLane volume;
    volume.id = "lane-1";
    volume.targetId = "drums";
    volume.revision = 7;
    volume.points = { { 0, 0.5, AutomationCurve::linear, "p1" },
                      { 960, 1.0 / 3.0, AutomationCurve::smooth, "p2" } };
    AutomationLane sendLevel;
    sendLevel.id = "lane-2";
    sendLevel.targetId = "drums";
    sendLevel.target = AutomationTarget::sendLevel;
    sendLevel.parameterId = "s1";
    sendLevel.readMode = AutomationReadMode::off;
    sendLevel.controllerNumber = 11;
    song.automationLanes = { volume, sendLevel };
    return song;
}

// The song as a reader finds it before the routing section: tracks read, nothing else.
Song withTracksOnly(const Song& song)
{
    Song bare;
    for (const auto& track : song.tracks)
        bare.tracks.push_back(trackWithId(track.id));
    return bare;
}

TEST(ProjectTextRouting, TheSectionRoundTrips)
{
    // Each step below depends on the written text being read back in full.
    const auto song = mixedSong();
    const auto text = writtenBy([&](std::ostream& out) { writeRoutingSection(out, song); });
    auto read = withTracksOnly(song);
    // Seeding one default node makes the equality below fail if the reader appended to the
    // existing nodes instead of replacing them.
    read.routingNodes = { RoutingNode {} }; // replaced, not added to
    auto in = projectTextInput(text);
    readRoutingSection(in, read);
    EXPECT_EQ(read, song);
    // Writing the read song again must reproduce the text byte for byte, so reading loses nothing
    // that writing emits.
    EXPECT_EQ(writtenBy([&](std::ostream& out) { writeRoutingSection(out, read); }), text);
}

TEST(ProjectTextRouting, WritesTheDocumentedLayout)
{
    Song song;
    song.tracks = { trackWithId("t") };
    song.tracks[0].sends = { send("s", "r", 0.7f) };
    RoutingNode node;
    node.id = "r";
    node.name = "R";
    node.type = 1;
    song.routingNodes = { node };
    AutomationLane lane;
    lane.id = "l";
    lane.targetId = "t";
    lane.points = { { 5, 0.5, AutomationCurve::hold, "p" } };
    song.automationLanes = { lane };
    // 0.7f is written as 0.69999998807907104, the float's exact value, so it reads back to the
    // same float. Each count keyword comes before its items.
    EXPECT_EQ(
        writtenBy([&](std::ostream& out) { writeRoutingSection(out, song); }),
        "\nroutingTracks 1\nroutingTrack \"t\" \"\"\nsends 1\nsend \"s\" \"r\" 0.69999998807907104 0 1 0"
        "\nroutingNodes 1\nroutingNode \"r\" \"R\" 1 \"\" 1 0 0\nnodeEffects 0\nsends 0"
        "\nautomationLanes 1\nautomationLane \"l\" \"t\" 0 \"\" \"\" 0 0 0\nautomationPoints 1"
        "\nautomationPoint 5 0.5 1 \"p\"");
}

TEST(ProjectTextRouting, TracksMustBeListedOnceEachInSongOrder)
{
    const auto song = mixedSong();
    {
        // The text lists two tracks but the song now has three, so the reader refuses on the count
        // before comparing ids.
        auto read = withTracksOnly(song);
        read.tracks.push_back(trackWithId("extra"));
        auto in = projectTextInput(writtenBy([&](std::ostream& out) { writeRoutingSection(out, song); }));
        EXPECT_EQ(failureOf([&] { readRoutingSection(in, read); }), "Routing track count mismatch.");
    }
    {
        auto reordered = song;
        // The text now lists "bass" before "drums", while the song being read into keeps "drums"
        // first, so the first entry fails the identity check.
        std::swap(reordered.tracks[0], reordered.tracks[1]);
        auto read = withTracksOnly(song);
        auto in =
            projectTextInput(writtenBy([&](std::ostream& out) { writeRoutingSection(out, reordered); }));
        EXPECT_EQ(failureOf([&] { readRoutingSection(in, read); }), "Routing track identity mismatch.");
    }
}

TEST(ProjectTextRouting, NodesNeverReadBackAsEngineOnlyKitMixes)
{
    auto song = mixedSong();
    // The writer is given nodes with both flags set, yet the nodes read back must have them false.
    song.routingNodes[0].kitMix = true;
    song.routingNodes[0].kitMixSolo = true;
    auto read = withTracksOnly(song);
    auto in = projectTextInput(writtenBy([&](std::ostream& out) { writeRoutingSection(out, song); }));
    readRoutingSection(in, read);
    EXPECT_FALSE(read.routingNodes[0].kitMix);
    EXPECT_FALSE(read.routingNodes[0].kitMixSolo);
}

// One track with `trackSends` sends and one node with `nodeSends` sends and `effects` effects.
std::string sendsText(int trackSends, int nodeSends, int effects)
{
    // Every item line uses empty ids and fixed numbers, so only the counts vary between cases.
    std::string text = "routingTracks 1 routingTrack \"t\" \"\" sends " + std::to_string(trackSends);
    for (int index = 0; index < trackSends; ++index)
        text += " send \"\" \"\" 1 0 1 0";
    text += " routingNodes 1 routingNode \"n\" \"\" 0 \"\" 1 0 0 nodeEffects " + std::to_string(effects);
    for (int index = 0; index < effects; ++index)
        text += " plugin \"\" \"\" \"\" \"\" 0 0 \"\" \"\"";
    text += " sends " + std::to_string(nodeSends);
    for (int index = 0; index < nodeSends; ++index)
        text += " send \"\" \"\" 1 0 1 0";
    return text + " automationLanes 0";
}

TEST(ProjectTextRouting, CountsAreBoundedAcrossTheDocument)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        { "1024 sends in all", sendsText(1000, 24, 0), "" },
        { "1025 sends in all", sendsText(1000, 25, 0), badCount },
        { "1025 sends on one track", sendsText(1025, 0, 0), badCount },
        { "eight node effects", sendsText(0, 0, 8), "" },
        { "no node effects", sendsText(0, 0, 0), "" },
        { "nine node effects", sendsText(0, 0, 9), badCount },
        { "65 nodes", "routingTracks 1 routingTrack \"t\" \"\" sends 0 routingNodes 65", badCount },
        { "4097 lanes", "routingTracks 1 routingTrack \"t\" \"\" sends 0 routingNodes 0 automationLanes 4097",
          badCount },
        { "65 tracks", "routingTracks 65", badCount },
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        Song song;
        // The single track "t" matches the "routingTrack \"t\"" entry that every case text starts
        // with.
        song.tracks = { trackWithId("t") };
        auto in = projectTextInput(item.text);
        EXPECT_EQ(failureOf([&] { readRoutingSection(in, song); }), item.error);
    }
}

// Points share one budget of 1,000,000 across all lanes: 999,999 + 1 = 1,000,000 is accepted, and
// 999,999 + 2 = 1,000,001 is refused.
TEST(ProjectTextRouting, AutomationPointsAreBoundedAcrossAllLanes)
{
    const auto lanesText = [](int firstLanePoints, int secondLanePoints)
    {
        std::string text = "routingTracks 0 routingNodes 0 automationLanes 2";
        for (const int points : { firstLanePoints, secondLanePoints })
        {
            text += "\nautomationLane \"\" \"\" 0 \"\" \"\" 0 0 0 automationPoints " + std::to_string(points);
            for (int index = 0; index < points; ++index)
                text += "\nautomationPoint 0 0 0 \"\"";
        }
        return text;
    };
    Song song;
    auto atLimit = projectTextInput(lanesText(999'999, 1));
    EXPECT_EQ(failureOf([&] { readRoutingSection(atLimit, song); }), "");
    // The same song is reused by the later reads; each later read is expected to fail.
    EXPECT_EQ(song.automationLanes.size(), 2u);
    EXPECT_EQ(song.automationLanes[0].points.size(), 999'999u);

    // The whole budget may be claimed by one lane; one point more is refused at the count.
    auto claimed = projectTextInput("routingTracks 0 routingNodes 0 automationLanes 2"
                                    " automationLane \"\" \"\" 0 \"\" \"\" 0 0 0 automationPoints 1000000"
                                    " automationLane");
    // The failure comes from the missing point line, which shows that a count of exactly 1,000,000
    // passed the limit.
    EXPECT_EQ(failureOf([&] { readRoutingSection(claimed, song); }),
              "Damaged project: expected 'automationPoint'.");
    auto tooMany = projectTextInput(lanesText(999'999, 2));
    EXPECT_EQ(failureOf([&] { readRoutingSection(tooMany, song); }), badCount);
}

TEST(ProjectTextRouting, ClaimedCountsCostNoMoreThanTheItemsRead)
{
    // Each text claims a count at its limit and then supplies no items, so every read must fail on
    // the missing item.
    const std::string claims[] = {
        "routingTracks 0 routingNodes 0 automationLanes 1 automationLane \"\" \"\" 0 \"\" \"\" 0 0 0 "
        "automationPoints 1000000",
        "routingTracks 0 routingNodes 1 routingNode \"\" \"\" 0 \"\" 1 0 0 nodeEffects 0 sends 1024",
        "routingTracks 0 routingNodes 0 automationLanes 4096",
    };
    for (const auto& claim : claims)
    {
        Song song;
        auto in = projectTextInput(claim);
        // The probe is reset after the input is built so that only allocations made while reading
        // are measured.
        tests::resetLargestAllocation();
        EXPECT_NE(failureOf([&] { readRoutingSection(in, song); }), "");
        // No single allocation may reach 1 MiB (1 << 20 bytes), so the reader cannot reserve
        // storage from the claimed count up front.
        EXPECT_LT(tests::largestAllocation(), std::size_t { 1 } << 20) << claim;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
