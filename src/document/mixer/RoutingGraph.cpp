/*
 * Checks the routing of a song and turns it into an ordered graph with latency compensation. One
 * GraphBuilder per call works through a fixed sequence. It registers every track, bus, return and
 * the master as numbered nodes, then turns outputs, sends, sampler outputs and kit pad routes into
 * edges, refusing bad targets. It then records each node's insert latency, sorts the nodes
 * topologically and derives every edge's delay from the longest latency path. The first broken
 * rule throws std::invalid_argument and no graph is returned. Edges are kept twice, as strings in
 * the result and as node indices in edgeEnds, at the same positions.
 */
#include "document/mixer/RoutingGraph.h"

#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillvane
{
namespace
{

constexpr std::size_t maxRoutingNodes = 64;
constexpr std::size_t maxSends = 1024;

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

bool isFiniteWithin(float value, float min, float max) noexcept
{
    return std::isfinite(value) && value >= min && value <= max;
}

// Nodes are numbered tracks first, then buses and returns, then the master; the ids are views of
// the song's own strings, which outlive the builder.
class GraphBuilder
{
public:
    explicit GraphBuilder(const Song& routedSong)
        : song(routedSong)
    {
    }

    RoutingGraph build(const std::vector<NodeLatency>& latencies)
    {
        // The limit grows with the song: each kit-mix channel adds one and a non-empty
        // engineRoutingText adds one more. With two kit channels and an empty text, 66 nodes pass
        // and 67 are refused.
        const auto nodeLimit =
            maxRoutingNodes + song.kitMixChannels.size() + (song.engineRoutingText.empty() ? 0 : 1);
        if (song.routingNodes.size() > nodeLimit)
            refuse("The project supports at most64 buses/returns.");
        // The steps must run in this order: connections look up the ids registered first, and the
        // sort needs every edge and every latency.
        registerNodes();
        addConnections();
        applyLatencies(latencies);
        sortAndCompensate();
        // The graph is moved out, so one builder builds once.
        return std::move(graph);
    }

private:
    void registerNode(std::string_view id, bool receivesAudio)
    {
        // emplace fails for an id already registered, so a bus sharing a track's id is refused
        // just like two tracks with one id.
        if (id.empty() || !indexOf.emplace(id, ids.size()).second)
            refuse("Track and routing node IDs must be nonempty and unique.");
        ids.push_back(id);
        receivesAudioFlags.push_back(receivesAudio);
    }

    void registerNodes()
    {
        // A track is a valid audio destination only when it is a shared kit owner or a
        // kit-mix-routed part; other tracks can be reached only by sidechain sends (see connect).
        for (const auto& track : song.tracks)
            registerNode(track.id, track.sharedKit || track.kitMixRouted);
        for (const auto& node : song.routingNodes)
        {
            registerNode(node.id, true);
            if (node.type != 0 && node.type != 1)
                refuse("Unknown bus/return type.");
            if (!isFiniteWithin(node.gain, 0.0f, 2.0f) || !isFiniteWithin(node.pan, -1.0f, 1.0f))
                refuse("Bus/return gain and pan are invalid.");
        }
        // The master takes the last index and the empty id, so a connection whose destination id
        // is empty reaches the master; registerNode refuses empty ids, so nothing else holds that
        // key.
        master = ids.size();
        indexOf.emplace(std::string_view {}, master);
        ids.emplace_back();
        receivesAudioFlags.push_back(true);
    }

    void connect(std::size_t source, const std::string& destinationId, std::string sendId, float gain,
                 bool preFader, bool sidechain, std::int32_t pad)
    {
        const auto found = indexOf.find(destinationId);
        if (found == indexOf.end())
            refuse("A routing connection references a missing destination.");
        const auto destination = found->second;
        if (destination == source)
            refuse("A routing connection cannot feed its own source.");
        // Buses, returns and the master always accept audio; a plain track accepts only sidechain
        // edges.
        if (destination != master && !receivesAudioFlags[destination] && !sidechain)
            refuse(
                "Audio outputs must route to a bus, return or master; use a sidechain send to feed a track "
                "detector.");
        // The string edge and its index pair are appended together, so position e in graph.edges
        // and in edgeEnds describes the same connection.
        graph.edges.push_back({ std::string(ids[source]), destinationId, std::move(sendId), gain, preFader,
                                sidechain, 0, pad });
        edgeEnds.push_back({ source, destination });
    }

    void addSends(std::size_t source, const std::vector<Send>& sends)
    {
        for (const auto& send : sends)
        {
            // sendIds spans every source, so send ids must be unique across the whole song, not
            // just within one track.
            if (send.id.empty() || !sendIds.insert(send.id).second)
                refuse("Send IDs must be nonempty and unique.");
            if (!isFiniteWithin(send.level, 0.0f, 2.0f))
                refuse("Send gain must be between0 and2.");
            // The target is checked even for a disabled send, and disabled sends count toward the
            // 1024 limit, but only enabled ones become edges.
            if (!indexOf.contains(send.targetId))
                refuse("A send references a missing destination.");
            if (++sendCount > maxSends)
                refuse("The project exceeds1024 sends.");
            if (send.enabled)
                connect(source, send.targetId, send.id, send.level, send.preFader, send.sidechain, -1);
        }
    }

    void addConnections()
    {
        for (std::size_t t = 0; t < song.tracks.size(); ++t)
        {
            const auto& track = song.tracks[t];
            // An empty outputTarget resolves to the master. Every track and node gets this edge,
            // so every node but the master has an outgoing edge; in an acyclic graph each path
            // therefore ends at the master, which comes last in order.
            connect(t, track.outputTarget, {}, 1.0f, false, false, -1);
            addSends(t, track.sends);
            if (!track.sampler.has_value())
                continue;
            // Separate sampler and pad outputs leave the instrument before the track's fader.
            if (!track.sampler->zone.output.empty())
                connect(t, track.sampler->zone.output, "sampler-output", 1.0f, true, false, 128);
            for (const auto& pad : track.sampler->pads)
                if (!pad.zone.output.empty())
                    connect(t, pad.zone.output, "pad-" + std::to_string(pad.note), 1.0f, true, false,
                            pad.note);
        }
        // Kit pad routes come in a second pass, so their edges follow all first-pass edges; a
        // track with a sampler uses its pad outputs instead, and its kitPadRoutes make no edges.
        for (std::size_t t = 0; t < song.tracks.size(); ++t)
        {
            const auto& track = song.tracks[t];
            if (track.sampler.has_value())
                continue;
            for (const auto& route : track.kitPadRoutes)
                connect(t, route.channelId, "pad-" + std::to_string(route.pitch), 1.0f, true, false,
                        route.pitch);
        }
        const auto firstNode = song.tracks.size();
        for (std::size_t n = 0; n < song.routingNodes.size(); ++n)
        {
            const auto& node = song.routingNodes[n];
            // Nodes are numbered after the tracks, so routing node n has index tracks.size() + n.
            connect(firstNode + n, node.outputTarget, {}, 1.0f, false, false, -1);
            addSends(firstNode + n, node.sends);
        }
    }

    void applyLatencies(const std::vector<NodeLatency>& latencies)
    {
        insertLatency.assign(ids.size(), 0);
        std::vector<bool> named(ids.size(), false);
        for (const auto& entry : latencies)
        {
            const auto found = indexOf.find(entry.nodeId);
            // An empty nodeId names the master. Each node may appear once, and a node that is not
            // named keeps an insert latency of zero.
            if (found == indexOf.end() || named[found->second])
                refuse("Runtime latency names a missing or repeated routing node.");
            if (entry.latency > maxCompensationSamples)
                refuse("An insert chain exceeds ten seconds of compensation latency.");
            named[found->second] = true;
            insertLatency[found->second] = entry.latency;
        }
    }

    // Kahn's algorithm with a first-in first-out queue: nodes leave in the order they become
    // free, and each node's arrival latency is the longest path that reaches it.
    void sortAndCompensate()
    {
        const auto nodeCount = ids.size();
        std::vector<std::vector<std::size_t>> outgoing(nodeCount);
        // Counts each node's incoming edges, sidechains included, so a sidechain loop is a cycle
        // just as an audio loop is.
        std::vector<std::size_t> unprocessedInputs(nodeCount, 0);
        for (std::size_t e = 0; e < edgeEnds.size(); ++e)
        {
            outgoing[edgeEnds[e].source].push_back(e);
            ++unprocessedInputs[edgeEnds[e].destination];
        }
        std::vector<std::uint64_t> arrival(nodeCount, 0);
        std::vector<std::uint64_t> pathLatency(nodeCount, 0);
        std::deque<std::size_t> ready;
        for (std::size_t node = 0; node < nodeCount; ++node)
            if (unprocessedInputs[node] == 0)
                ready.push_back(node);
        graph.order.reserve(nodeCount);
        while (!ready.empty())
        {
            const auto node = ready.front();
            ready.pop_front();
            graph.order.emplace_back(ids[node]);
            // arrival is final here because every edge into the node was processed before the node
            // became ready. Example: track A with 100 samples of inserts and track B with none
            // both feed bus C, which has 50; arrival at C is 100 and C's path latency is 150.
            pathLatency[node] = arrival[node] + insertLatency[node];
            if (pathLatency[node] > maxCompensationSamples)
                refuse("The routing path exceeds ten seconds of latency compensation.");
            for (const auto e : outgoing[node])
            {
                const auto destination = edgeEnds[e].destination;
                arrival[destination] = std::max(arrival[destination], pathLatency[node]);
                if (--unprocessedInputs[destination] == 0)
                    ready.push_back(destination);
            }
        }
        // Nodes on a cycle never reach zero remaining inputs, so they never enter the order and
        // the count falls short.
        if (graph.order.size() < nodeCount)
            refuse("Routing would create an audio or sidechain feedback cycle.");
        for (std::size_t e = 0; e < edgeEnds.size(); ++e)
        {
            const auto [source, destination] = edgeEnds[e];
            // A destination's arrival is the maximum of its sources' path latencies, so the
            // difference is never negative; the min only keeps the unsigned subtraction from
            // wrapping. In the example, A→C gets 0 and B→C gets 100.
            const auto delay = arrival[destination] - std::min(arrival[destination], pathLatency[source]);
            // Path latencies are capped at 1,920,000, so the delay fits in int32.
            graph.edges[e].compensationSamples = static_cast<std::int32_t>(delay);
        }
        graph.outputLatency = static_cast<std::uint32_t>(pathLatency[master]);
    }

    struct EdgeEnds
    {
        std::size_t source;
        std::size_t destination;
    };

    const Song& song;
    // Keys are views of the song's strings (and the empty view for the master), so the song must
    // outlive the builder.
    std::unordered_map<std::string_view, std::size_t> indexOf;
    std::vector<std::string_view> ids;
    std::vector<bool> receivesAudioFlags;
    std::size_t master = 0;
    std::unordered_set<std::string_view> sendIds;
    std::size_t sendCount = 0;
    // Indexed like graph.edges; sortAndCompensate writes each delay back by that index.
    std::vector<EdgeEnds> edgeEnds;
    std::vector<std::uint32_t> insertLatency;
    RoutingGraph graph;
};

} // namespace

RoutingGraph buildRoutingGraph(const Song& song, const std::vector<NodeLatency>& latencies)
{
    return GraphBuilder(song).build(latencies);
}

} // namespace quillvane
