/*
 * Works out which nodes and edges of a routing graph stay audible for a solo set. SoloResolver
 * first indexes the graph and builds incoming and outgoing edge lists. While indexing, it checks
 * that ids are unique, that only the last node may be the empty-id stereo sink and that every edge
 * runs forward in processing order. resolve then walks upstream and downstream from each soloed
 * node along audio edges. Finally it sweeps the nodes backwards to switch on the sidechains that
 * feed audible nodes, and everything upstream of their sources.
 */
#include "document/mixer/SoloRouting.h"

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace quillvane
{
namespace
{

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

constexpr const char* missingChannel = "Solo routing references a missing channel.";

struct EdgeEnds
{
    std::size_t source = 0;
    // Edges to the sink get the index one past the last node, so they never appear in any node's
    // incoming list.
    std::size_t destination = 0; // the node count for an edge to the sink
    bool toSink = false;
    bool sidechain = false;
};

class SoloResolver
{
public:
    // nodeCount is declared before the vectors it sizes, and this initialiser list relies on that
    // member order.
    explicit SoloResolver(const RoutingGraph& graph)
        : nodeCount(graph.order.size())
        , incoming(nodeCount)
        , outgoing(nodeCount)
        , visitedUpstream(nodeCount, false)
        , visitedDownstream(nodeCount, false)
    {
        indexNodes(graph.order);
        indexEdges(graph.edges);
    }

    [[nodiscard]] SoloRoutingMask resolve(const std::vector<std::string>& soloedIds)
    {
        SoloRoutingMask mask;
        mask.soloing = !soloedIds.empty();
        // With no solo, both masks start all set and are returned as they are; otherwise every bit
        // starts clear and the walks set them.
        mask.nodeMask.assign(nodeCount, !mask.soloing);
        mask.edgeMask.assign(edges.size(), !mask.soloing);
        if (!mask.soloing)
            return mask;

        for (const auto& id : soloedIds)
        {
            if (id.empty())
                refuse("Select a channel to solo, not the stereo sink.");
            const auto found = positions.find(id);
            if (found == positions.end())
                refuse(missingChannel);
            // The visited flags persist across all soloed ids, so a node already reached from an
            // earlier solo is not expanded again; the walk still sets its bit.
            walkUpstream(found->second, mask);
            walkDownstream(found->second, mask);
        }

        // Sources come before their destinations, so one backward pass also reaches the
        // sidechains of channels that became audible as sidechain sources.
        for (std::size_t node = nodeCount; node-- > 0;)
        {
            if (!mask.nodeMask[node])
                continue;
            // Example: bus B listens through a sidechain to track T, and T also feeds return R.
            // Soloing B marks the sidechain edge and T with T's inputs, but neither T→R nor R,
            // because only upstream is walked from T.
            for (const auto e : incoming[node])
            {
                if (!edges[e].sidechain)
                    continue;
                mask.edgeMask[e] = true;
                walkUpstream(edges[e].source, mask);
            }
        }
        return mask;
    }

private:
    void indexNodes(const std::vector<std::string>& order)
    {
        positions.reserve(nodeCount);
        for (std::size_t node = 0; node < nodeCount; ++node)
        {
            const bool isFinalSink = order[node].empty() && node + 1 == nodeCount;
            // An empty id anywhere but last is refused. The final sink gets no entry in positions,
            // so no edge can start from it or name it as an ordinary destination.
            if (order[node].empty() && !isFinalSink)
                refuse("Solo requires unique routing IDs and an optional final stereo sink.");
            if (isFinalSink)
                continue;
            // Keys are views of the graph's strings, so the graph must outlive the resolver.
            if (!positions.emplace(order[node], node).second)
                refuse("Solo requires unique routing IDs and an optional final stereo sink.");
        }
    }

    void indexEdges(const std::vector<RoutingEdge>& graphEdges)
    {
        edges.reserve(graphEdges.size());
        for (const auto& edge : graphEdges)
        {
            if (edge.sourceId.empty())
                refuse("The stereo sink cannot supply a solo route.");
            const auto source = positions.find(edge.sourceId);
            if (source == positions.end())
                refuse(missingChannel);
            EdgeEnds ends;
            ends.source = source->second;
            ends.sidechain = edge.sidechain;
            if (edge.destinationId.empty())
            {
                if (edge.sidechain)
                    refuse("A sidechain cannot target the stereo sink.");
                ends.destination = nodeCount;
                ends.toSink = true;
            }
            else
            {
                const auto destination = positions.find(edge.destinationId);
                if (destination == positions.end())
                    refuse(missingChannel);
                // Requiring the destination to come later rules out cycles, self-loops included,
                // and lets the backward pass in resolve finish in one sweep.
                if (destination->second <= ends.source)
                    refuse("Solo routing must be in acyclic processing order.");
                ends.destination = destination->second;
            }
            const auto e = edges.size();
            edges.push_back(ends);
            outgoing[ends.source].push_back(e);
            if (!ends.toSink)
                incoming[ends.destination].push_back(e);
        }
    }

    // Marks the node and everything that feeds it through audio (not sidechain) inputs, with
    // those inputs. Each node is expanded once.
    void walkUpstream(std::size_t start, SoloRoutingMask& mask)
    {
        pending.clear();
        pending.push_back(start);
        while (!pending.empty())
        {
            const auto node = pending.back();
            pending.pop_back();
            // The bit is set before the visited check, so a start node is marked even when an
            // earlier walk already expanded it.
            mask.nodeMask[node] = true;
            if (visitedUpstream[node])
                continue;
            visitedUpstream[node] = true;
            for (const auto e : incoming[node])
            {
                // Sidechain inputs are left to the backward pass in resolve, so a sidechain source
                // does not become audible just by feeding a detector.
                if (edges[e].sidechain)
                    continue;
                // Example: track T feeds bus B, which feeds the sink, and T also sends to return
                // R. Soloing B marks B, T and T→B here, and B→sink downstream, while T→R and R
                // stay silent.
                mask.edgeMask[e] = true;
                pending.push_back(edges[e].source);
            }
        }
    }

    // Marks the node and the audio path from it to the sink. Each node is expanded once.
    void walkDownstream(std::size_t start, SoloRoutingMask& mask)
    {
        pending.clear();
        pending.push_back(start);
        while (!pending.empty())
        {
            const auto node = pending.back();
            pending.pop_back();
            mask.nodeMask[node] = true;
            if (visitedDownstream[node])
                continue;
            visitedDownstream[node] = true;
            for (const auto e : outgoing[node])
            {
                if (edges[e].sidechain)
                    continue;
                mask.edgeMask[e] = true;
                // Stops at the sink, whose destination index is not a node.
                if (!edges[e].toSink)
                    pending.push_back(edges[e].destination);
            }
        }
    }

    std::size_t nodeCount;
    std::unordered_map<std::string_view, std::size_t> positions;
    std::vector<EdgeEnds> edges;
    std::vector<std::vector<std::size_t>> incoming;
    std::vector<std::vector<std::size_t>> outgoing;
    std::vector<bool> visitedUpstream;
    std::vector<bool> visitedDownstream;
    // One stack serves both walks; each walk clears it first.
    std::vector<std::size_t> pending;
};

} // namespace

SoloRoutingMask resolveSoloRouting(const RoutingGraph& graph, const std::vector<std::string>& soloedIds)
{
    return SoloResolver(graph).resolve(soloedIds);
}

} // namespace quillvane
