#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// The latency, in samples, of one node's insert chain.
struct NodeLatency
{
    std::string nodeId;
    std::uint32_t latency = 0;

    bool operator==(const NodeLatency&) const = default;
};

// One audio connection of the mixer.
struct RoutingEdge
{
    std::string sourceId;
    std::string destinationId; // a routing node, a track (sidechain or kit part) or the master (empty)
    std::string sendId;        // empty: main output; a send's id; "sampler-output"; "pad-<note>"
    float gain = 1.0f;
    bool preFader = false;
    bool sidechain = false;
    std::int32_t compensationSamples = 0; // delay that lines this signal up at its destination
    std::int32_t pad = -1;                // -1 main output or send, 128 sampler output, else the pad's note

    bool operator==(const RoutingEdge&) const = default;
};

// The mixer routing of a song as a directed acyclic graph, with latency compensation. Built on
// the message thread; the engine only reads a finished graph.
struct RoutingGraph
{
    std::vector<std::string> order; // node ids (the master included), every source before its destinations
    std::vector<RoutingEdge> edges;
    std::uint32_t outputLatency = 0; // path latency at the master, in samples

    bool operator==(const RoutingGraph&) const = default;
};

// Ten seconds at 192 kHz: the most one insert chain, and any path, may be compensated.
inline constexpr std::uint32_t maxCompensationSamples = 1'920'000;

// Builds the graph of the song's tracks, buses and returns and the master, enforcing every
// routing rule of the document (ids, the bus limit, bus values, sends, permitted destinations,
// no feedback cycle) and, given each node's insert latency, the delay of every connection.
// Throws std::invalid_argument with the user's text at the first broken rule; only reads.
[[nodiscard]] RoutingGraph buildRoutingGraph(const Song& song,
                                             const std::vector<NodeLatency>& latencies = {});

} // namespace quillvane
