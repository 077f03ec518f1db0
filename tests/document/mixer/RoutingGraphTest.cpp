/*
 * Builds routing graphs from mixer songs and checks the processing order of the nodes, each edge
 * with its latency compensation, and the exact message buildRoutingGraph throws as
 * std::invalid_argument for each broken rule. Per-node latencies are passed in as NodeLatency
 * pairs. The graph delays earlier paths so that signals meeting at a node line up, and it reports
 * the total delay as outputLatency. The master is the last entry of order, and a track with no
 * output target feeds it directly. Limits on latency, node count and send count are checked,
 * including which nodes and sends count towards them.
 */
#include "document/mixer/RoutingGraph.h"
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

using tests::makeSend;
using tests::routingNode;

// Returns the exception text from buildRoutingGraph, or an empty string when the graph builds, so
// a song that passes compares equal to "".
std::string refusalOf(const Song& song, const std::vector<NodeLatency>& latencies = {})
{
    try
    {
        static_cast<void>(buildRoutingGraph(song, latencies));
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

// Linear search for the first edge between two ids; returns nullptr when there is none.
const RoutingEdge* findEdge(const RoutingGraph& graph, const std::string& source,
                            const std::string& destination)
{
    for (const auto& edge : graph.edges)
        if (edge.sourceId == source && edge.destinationId == destination)
            return &edge;
    return nullptr;
}

// Two tracks, each into its own bus, both buses into the master.
Song twoBusSong()
{
    auto song = tests::mixerSong({ "t1", "t2" });
    song.routingNodes = { routingNode("bus1"), routingNode("bus2") };
    song.tracks[0].outputTarget = "bus1";
    song.tracks[1].outputTarget = "bus2";
    return song;
}

TEST(RoutingGraph, WithoutBusesEveryTrackPlaysIntoTheMaster)
{
    const auto graph = buildRoutingGraph(tests::mixerSong({ "a", "b" }));
    // Tracks come first in song order, and the master comes last, after everything that feeds it.
    EXPECT_EQ(graph.order, (std::vector<std::string> { "a", "b", "" }));
    ASSERT_EQ(graph.edges.size(), 2u);
    // Each edge is a direct output at unity gain, with no send id, zero compensation and pad -1.
    EXPECT_EQ(graph.edges[0], (RoutingEdge { "a", "", "", 1.0f, false, false, 0, -1 }));
    EXPECT_EQ(graph.edges[1], (RoutingEdge { "b", "", "", 1.0f, false, false, 0, -1 }));
    EXPECT_EQ(graph.outputLatency, 0u);
}

TEST(RoutingGraph, LatencyIsCompensatedWhereSignalsMeet)
{
    const auto graph = buildRoutingGraph(twoBusSong(), { { "bus1", 100 }, { "bus2", 300 } });
    EXPECT_EQ(graph.order, (std::vector<std::string> { "t1", "t2", "bus1", "bus2", "" }));
    // Worked example: bus1 reaches the master after 100 samples and bus2 after 300, so bus1's edge
    // is delayed by 300 - 100 = 200 and outputLatency is 300.
    EXPECT_EQ(findEdge(graph, "bus1", "")->compensationSamples, 200);
    EXPECT_EQ(findEdge(graph, "bus2", "")->compensationSamples, 0);
    // Each track feeds a bus that has no other input, so the track edges need no delay.
    EXPECT_EQ(findEdge(graph, "t1", "bus1")->compensationSamples, 0);
    EXPECT_EQ(findEdge(graph, "t2", "bus2")->compensationSamples, 0);
    EXPECT_EQ(graph.outputLatency, 300u);
}

TEST(RoutingGraph, ALatePathDelaysTheDirectOne)
{
    // t1 reaches the master directly and through a send into a bus with 512 samples of latency;
    // the track's own plug-ins add 64.
    auto song = tests::mixerSong({ "t1" });
    song.routingNodes = { routingNode("verb", 1) };
    song.tracks[0].sends.push_back(makeSend("send-1", "verb"));
    const auto graph = buildRoutingGraph(song, { { "verb", 512 }, { "t1", 64 } });
    // Worked example: the direct path arrives after t1's own 64 samples and the path through verb
    // after 64 + 512 = 576, so the direct edge waits 576 - 64 = 512 and outputLatency is 576.
    EXPECT_EQ(findEdge(graph, "t1", "")->compensationSamples, 512);
    EXPECT_EQ(findEdge(graph, "t1", "verb")->compensationSamples, 0);
    EXPECT_EQ(findEdge(graph, "verb", "")->compensationSamples, 0);
    EXPECT_EQ(graph.outputLatency, 576u);
}

TEST(RoutingGraph, LatencyLimits)
{
    auto song = twoBusSong();
    // Each node's latency is bounded on its own: 1,920,000 passes, and one sample more is refused.
    EXPECT_EQ(refusalOf(song, { { "bus1", 1'920'001 } }),
              "An insert chain exceeds ten seconds of compensation latency.");
    EXPECT_EQ(refusalOf(song, { { "bus1", 1'920'000 } }), "");
    // Chaining bus1 into bus2 makes a path of 2,000,000 samples, which breaks the path limit even
    // though each node is within its own limit.
    song.routingNodes[0].outputTarget = "bus2";
    EXPECT_EQ(refusalOf(song, { { "bus1", 1'000'000 }, { "bus2", 1'000'000 } }),
              "The routing path exceeds ten seconds of latency compensation.");
    const auto missingOrRepeated = "Runtime latency names a missing or repeated routing node.";
    // A node may be named at most once, and only existing nodes may be named.
    EXPECT_EQ(refusalOf(song, { { "bus1", 1 }, { "bus1", 2 } }), missingOrRepeated);
    EXPECT_EQ(refusalOf(song, { { "nowhere", 1 } }), missingOrRepeated);
    EXPECT_EQ(refusalOf(song, { { "", 10 } }), ""); // the master's own chain
}

TEST(RoutingGraph, RefusesEachBrokenRoutingRule)
{
    // Each case damages a fresh twoBusSong and states the message it expects; on failure the loop
    // reports the case name.
    struct Case
    {
        const char* name;
        std::function<void(Song&)> damage;
        const char* refusal;
    };
    // NaN fails the range checks below, for a bus pan and for a send level alike.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "duplicate track ids", [](Song& s) { s.tracks[1].id = "t1"; },
          "Track and routing node IDs must be nonempty and unique." },
        { "empty track id", [](Song& s) { s.tracks[0].id.clear(); },
          "Track and routing node IDs must be nonempty and unique." },
        { "bus reuses a track id", [](Song& s) { s.routingNodes[1].id = "t1"; },
          "Track and routing node IDs must be nonempty and unique." },
        { "unknown bus type", [](Song& s) { s.routingNodes[0].type = 2; }, "Unknown bus/return type." },
        { "bus gain 2.5", [](Song& s) { s.routingNodes[0].gain = 2.5f; },
          "Bus/return gain and pan are invalid." },
        { "bus pan NaN", [&](Song& s) { s.routingNodes[0].pan = nan; },
          "Bus/return gain and pan are invalid." },
        { "missing output", [](Song& s) { s.tracks[0].outputTarget = "gone"; },
          "A routing connection references a missing destination." },
        { "bus into itself", [](Song& s) { s.routingNodes[0].outputTarget = "bus1"; },
          "A routing connection cannot feed its own source." },
        { "output into a track", [](Song& s) { s.tracks[0].outputTarget = "t2"; },
          "Audio outputs must route to a bus, return or master; use a sidechain send to feed a track "
          "detector." },
        { "send into a track", [](Song& s) { s.tracks[0].sends.push_back(makeSend("send-1", "t2")); },
          "Audio outputs must route to a bus, return or master; use a sidechain send to feed a track "
          "detector." },
        { "empty send id", [](Song& s) { s.tracks[0].sends.push_back(makeSend("", "bus2")); },
          "Send IDs must be nonempty and unique." },
        { "send id repeated on another source",
          [](Song& s)
          {
              // Send ids must be unique across all sources, not just within one list.
              s.tracks[0].sends.push_back(makeSend("send-1", "bus2"));
              s.routingNodes[1].sends.push_back(makeSend("send-1", "bus1"));
          },
          "Send IDs must be nonempty and unique." },
        { "disabled send with a NaN level",
          [&](Song& s)
          {
              auto send = makeSend("send-1", "bus2");
              // Disabling the send does not skip its level check.
              send.enabled = false;
              send.level = nan;
              s.tracks[0].sends.push_back(send);
          },
          "Send gain must be between0 and2." },
        { "send to nowhere", [](Song& s) { s.tracks[0].sends.push_back(makeSend("send-1", "gone")); },
          "A send references a missing destination." },
        { "bus1 and bus2 feed each other",
          [](Song& s)
          {
              // bus1's send into bus2, together with bus2's output into bus1, forms a loop.
              s.routingNodes[0].sends.push_back(makeSend("send-1", "bus2"));
              s.routingNodes[1].outputTarget = "bus1";
          },
          "Routing would create an audio or sidechain feedback cycle." },
        { "sidechain from a downstream bus back into its track",
          [](Song& s) { s.routingNodes[0].sends.push_back(makeSend("send-1", "t1", true)); },
          "Routing would create an audio or sidechain feedback cycle." },
    };
    for (const auto& c : cases)
    {
        auto song = twoBusSong();
        c.damage(song);
        EXPECT_EQ(refusalOf(song), c.refusal) << c.name;
    }
    // The undamaged song builds, so each refusal above comes from its damage alone.
    EXPECT_EQ(refusalOf(twoBusSong()), "");
}

TEST(RoutingGraph, SidechainSendsMayFeedATrackDetector)
{
    auto song = twoBusSong();
    song.tracks[0].sends.push_back(makeSend("duck", "t2", true));
    const auto graph = buildRoutingGraph(song);
    // A sidechain send into a track becomes an edge that carries the send id and has pad -1.
    const auto* edge = findEdge(graph, "t1", "t2");
    ASSERT_NE(edge, nullptr);
    EXPECT_TRUE(edge->sidechain);
    EXPECT_EQ(edge->sendId, "duck");
    EXPECT_EQ(edge->gain, 0.5f);
    EXPECT_EQ(edge->pad, -1);
    // t2 now waits for t1.
    EXPECT_EQ(graph.order, (std::vector<std::string> { "t1", "bus1", "t2", "bus2", "" }));
}

TEST(RoutingGraph, KitTracksReceiveAudio)
{
    auto song = twoBusSong();
    // A shared-kit track, or a track marked kitMixRouted, may take another track's audio output;
    // both songs build.
    song.tracks[1].sharedKit = true;
    song.tracks[0].outputTarget = "t2";
    EXPECT_EQ(refusalOf(song), "");
    song.tracks[1].sharedKit = false;
    song.tracks[1].kitMixRouted = true;
    EXPECT_EQ(refusalOf(song), "");
}

TEST(RoutingGraph, BusLimitGrowsOnlyWithEngineOnlyChannels)
{
    auto song = tests::mixerSong({ "t1" });
    for (int i = 0; i < 64; ++i)
        song.routingNodes.push_back(routingNode("bus-" + std::to_string(i)));
    // Sixty-four nodes pass, and a 65th is refused.
    EXPECT_EQ(refusalOf(song), "");
    song.routingNodes.push_back(routingNode("bus-64"));
    EXPECT_EQ(refusalOf(song), "The project supports at most64 buses/returns.");
    // A node named by a kitMixChannels entry is left out of the count, so 65 nodes pass again
    // until a 66th is added.
    song.kitMixChannels["kit"] = "bus-64";
    EXPECT_EQ(refusalOf(song), "");
    song.routingNodes.push_back(routingNode("bus-65"));
    EXPECT_EQ(refusalOf(song), "The project supports at most64 buses/returns.");
    // Once engineRoutingText is set, the same 66 nodes pass.
    song.engineRoutingText = "engine";
    EXPECT_EQ(refusalOf(song), "");
}

TEST(RoutingGraph, SendsAreCountedEnabledOrNot)
{
    auto song = tests::mixerSong({ "t1" });
    song.routingNodes = { routingNode("bus") };
    for (int i = 0; i < 1024; ++i)
    {
        auto send = makeSend("send-" + std::to_string(i), "bus");
        // Half of the 1024 sends are disabled, and only the enabled ones become edges.
        send.enabled = i % 2 == 0;
        song.tracks[0].sends.push_back(send);
    }
    const auto graph = buildRoutingGraph(song);
    EXPECT_EQ(graph.edges.size(), 1u + 512u + 1u); // main output, enabled sends, the bus's output
    auto disabled = makeSend("send-1024", "bus");
    disabled.enabled = false;
    // The 1025th send is disabled yet still counts, and it sits on a bus, so the limit spans all
    // sources.
    song.routingNodes[0].sends.push_back(disabled);
    EXPECT_EQ(refusalOf(song), "The project exceeds1024 sends.");
}

TEST(RoutingGraph, SamplerAndPadOutputsLeaveBeforeTheFader)
{
    auto song = tests::mixerSong({ "drums", "parts" });
    song.routingNodes = { routingNode("bus") };
    SamplerState sampler;
    sampler.type = 1;
    sampler.zone.output = "bus";
    SamplerPad kick;
    kick.note = 36;
    kick.zone.output = "bus";
    SamplerPad snare;
    snare.note = 38;
    sampler.pads = { kick, snare };
    song.tracks[0].sampler = sampler;
    song.tracks[0].kitPadRoutes.push_back({ 40, "bus" }); // ignored: the track has a sampler
    // A track without a sampler routes pads through its kitPadRoutes, here for note -2.
    song.tracks[1].kitPadRoutes.push_back({ -2, "bus" });

    const auto graph = buildRoutingGraph(song);
    ASSERT_EQ(graph.edges.size(), 6u);
    EXPECT_EQ(graph.edges[0], (RoutingEdge { "drums", "", "", 1.0f, false, false, 0, -1 }));
    // The sampler zone output gives an edge with send id sampler-output and pad 128, and each pad
    // with an output gives pad-<note> with its note as pad. The snare has no output, so it gives
    // no edge.
    EXPECT_EQ(graph.edges[1], (RoutingEdge { "drums", "bus", "sampler-output", 1.0f, true, false, 0, 128 }));
    EXPECT_EQ(graph.edges[2], (RoutingEdge { "drums", "bus", "pad-36", 1.0f, true, false, 0, 36 }));
    EXPECT_EQ(graph.edges[3], (RoutingEdge { "parts", "", "", 1.0f, false, false, 0, -1 }));
    // The send id is built from the note as written, so -2 gives pad--2.
    EXPECT_EQ(graph.edges[4], (RoutingEdge { "parts", "bus", "pad--2", 1.0f, true, false, 0, -2 }));
    EXPECT_EQ(graph.edges[5], (RoutingEdge { "bus", "", "", 1.0f, false, false, 0, -1 }));

    song.tracks[0].sampler->pads[1].zone.output = "gone";
    // Pad outputs are validated like any other connection.
    EXPECT_EQ(refusalOf(song), "A routing connection references a missing destination.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
