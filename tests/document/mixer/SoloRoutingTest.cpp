/*
 * Checks resolveSoloRouting, which turns a routing graph and a set of soloed channel IDs into
 * per-node and per-edge audibility masks. The masks are indexed like the graph's order and edges.
 * Small graphs are built by hand with edge and graph, and the stereo sink is written as the empty
 * ID at the end of the order; one case uses buildRoutingGraph on a song instead. Expected masks
 * cover plain buses, sidechain feeds, and duplicate or empty solo sets. refusalOf collects the
 * invalid_argument text for malformed graphs and solo sets.
 */
#include "document/mixer/SoloRouting.h"

#include "document/mixer/RoutingGraph.h"
#include "document/support/MixerTestSongs.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// sidechain defaults to false, so an edge feeds a detector only when a case passes true.
RoutingEdge edge(std::string source, std::string destination, bool sidechain = false)
{
    RoutingEdge result;
    result.sourceId = std::move(source);
    result.destinationId = std::move(destination);
    result.sidechain = sidechain;
    return result;
}

RoutingGraph graph(std::vector<std::string> order, std::vector<RoutingEdge> edges)
{
    RoutingGraph result;
    result.order = std::move(order);
    result.edges = std::move(edges);
    return result;
}

// A -> Bus -> sink, B -> Bus, C -> sink.
RoutingGraph busGraph()
{
    return graph({ "A", "B", "C", "Bus", "" },
                 { edge("A", "Bus"), edge("B", "Bus"), edge("C", ""), edge("Bus", "") });
}

// Only std::invalid_argument is caught, so any other exception escapes and fails the test. The
// empty string stands for an accepted call, which the sink-at-the-end case relies on.
std::string refusalOf(const RoutingGraph& routing, const std::vector<std::string>& solo)
{
    try
    {
        (void)resolveSoloRouting(routing, solo);
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

TEST(SoloRouting, SoloedChannelsKeepWhatFeedsThemAndTheirWayOut)
{
    struct Case
    {
        std::vector<std::string> solo;
        std::vector<bool> nodes; // A, B, C, Bus, sink
        std::vector<bool> edges; // A->Bus, B->Bus, C->sink, Bus->sink
    };
    // Each expected mask keeps the soloed channel, what feeds it and its path out, but the sink's
    // node entry stays false. Soloing Bus keeps A and B because both feed it, while C and C->sink
    // drop out. Soloing A and C unions both paths, and a repeated A gives the same masks as a
    // single one.
    const std::vector<Case> cases {
        { { "A" }, { true, false, false, true, false }, { true, false, false, true } },
        { { "Bus" }, { true, true, false, true, false }, { true, true, false, true } },
        { { "C" }, { false, false, true, false, false }, { false, false, true, false } },
        { { "A", "C" }, { true, false, true, true, false }, { true, false, true, true } },
        { { "A", "A" }, { true, false, false, true, false }, { true, false, false, true } },
    };
    for (const auto& c : cases)
    {
        const auto mask = resolveSoloRouting(busGraph(), c.solo);
        EXPECT_TRUE(mask.soloing);
        EXPECT_EQ(mask.nodeMask, c.nodes) << c.solo.front();
        EXPECT_EQ(mask.edgeMask, c.edges) << c.solo.front();
    }

    // With nothing soloed, soloing is false and both masks are all true, sized 5 and 4 to match
    // the order and the edge list.
    const auto nothing = resolveSoloRouting(busGraph(), {});
    EXPECT_FALSE(nothing.soloing);
    EXPECT_EQ(nothing.nodeMask, std::vector<bool>(5, true));
    EXPECT_EQ(nothing.edgeMask, std::vector<bool>(4, true));
}

TEST(SoloRouting, SidechainSourcesPlayOnlyIntoTheirSidechain)
{
    // K feeds both the master and T's detector; F feeds K; T is compressed by K.
    const auto routing =
        graph({ "F", "K", "T", "" }, { edge("F", "K"), edge("K", ""), edge("K", "T", true), edge("T", "") });
    // T keeps F and K because K feeds its detector, but K->sink is false: the sidechain source is
    // kept only for its sidechain edge, not on the master.
    const auto mask = resolveSoloRouting(routing, { "T" });
    EXPECT_EQ(mask.nodeMask, (std::vector<bool> { true, true, true, false }));
    EXPECT_EQ(mask.edgeMask, (std::vector<bool> { true, false, true, true }));

    // The sidechain of a sidechain source is reached too, in one backward pass.
    const auto chained = graph({ "S", "K", "T", "" }, { edge("S", "K", true), edge("K", "T", true),
                                                        edge("S", ""), edge("K", ""), edge("T", "") });
    const auto chainedMask = resolveSoloRouting(chained, { "T" });
    EXPECT_EQ(chainedMask.nodeMask, (std::vector<bool> { true, true, true, false }));
    // S reaches T only through two sidechain edges, so both stay on while S->sink and K->sink stay
    // off.
    EXPECT_EQ(chainedMask.edgeMask, (std::vector<bool> { true, true, false, false, true }));

    // Soloing the sidechain source does not make its detector's owner audible.
    const auto sourceMask = resolveSoloRouting(routing, { "K" });
    // Solo spreads upstream, not downstream through a sidechain, so T and the K->T edge stay off
    // while K's own way to the sink is kept.
    EXPECT_EQ(sourceMask.nodeMask, (std::vector<bool> { true, true, false, false }));
    EXPECT_EQ(sourceMask.edgeMask, (std::vector<bool> { true, true, false, false }));
}

TEST(SoloRouting, WorksOnTheGraphOfASong)
{
    auto song = tests::mixerSong({ "a", "b", "c" });
    song.routingNodes = { tests::routingNode("bus") };
    song.tracks[0].outputTarget = "bus";
    song.tracks[1].outputTarget = "bus";
    const auto routing = buildRoutingGraph(song);
    const auto mask = resolveSoloRouting(routing, { "a" });
    // Expectations are computed from IDs rather than positions, so they hold for whatever order
    // buildRoutingGraph gives. b also feeds bus but is not kept, and the sink's entry is false.
    for (std::size_t n = 0; n < routing.order.size(); ++n)
        EXPECT_EQ(mask.nodeMask[n], routing.order[n] == "a" || routing.order[n] == "bus") << routing.order[n];
    for (std::size_t e = 0; e < routing.edges.size(); ++e)
        EXPECT_EQ(mask.edgeMask[e], routing.edges[e].sourceId == "a" || routing.edges[e].sourceId == "bus")
            << routing.edges[e].sourceId;
}

TEST(SoloRouting, RefusesMalformedGraphsAndSoloSets)
{
    // Several refusals share these two messages, so those cases tell apart only the text, not
    // which check fired.
    const std::string malformed = "Solo requires unique routing IDs and an optional final stereo sink.";
    const std::string missing = "Solo routing references a missing channel.";
    struct Case
    {
        const char* name;
        RoutingGraph routing;
        std::vector<std::string> solo;
        std::string text;
    };
    // Each graph is broken in one way. For example, b->a runs against the order a, b and is
    // refused as not acyclic, while the sink-at-the-end case is valid and expects an empty
    // refusal. The sink ID and an unknown Z beside a valid A are both refused as solo sets.
    const std::vector<Case> cases {
        { "sink in the middle", graph({ "a", "", "b" }, {}), {}, malformed },
        { "sink at the end", graph({ "a", "b", "" }, {}), { "a" }, "" },
        { "repeated id", graph({ "a", "b", "a" }, {}), {}, malformed },
        { "sink as source",
          graph({ "a", "" }, { edge("", "a") }),
          {},
          "The stereo sink cannot supply a solo route." },
        { "unknown source", graph({ "a", "" }, { edge("x", "") }), {}, missing },
        { "unknown destination", graph({ "a", "" }, { edge("a", "x") }), {}, missing },
        { "backward edge",
          graph({ "a", "b", "" }, { edge("b", "a") }),
          {},
          "Solo routing must be in acyclic processing order." },
        { "self edge",
          graph({ "a", "b", "" }, { edge("a", "a") }),
          {},
          "Solo routing must be in acyclic processing order." },
        { "sidechain to sink",
          graph({ "a", "" }, { edge("a", "", true) }),
          {},
          "A sidechain cannot target the stereo sink." },
        { "solo the sink", busGraph(), { "" }, "Select a channel to solo, not the stereo sink." },
        { "solo unknown", busGraph(), { "A", "Z" }, missing },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(c.routing, c.solo), c.text) << c.name;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
