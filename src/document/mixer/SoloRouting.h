#pragma once

#include "document/mixer/RoutingGraph.h"

#include <string>
#include <vector>

namespace quillvane
{

// Which channels and connections stay audible while some channels are soloed, as bit masks over
// a routing graph's nodes (in processing order) and edges (in edge order). The engine copies
// them into its node and edge flags and hands them to the audio thread.
struct SoloRoutingMask
{
    bool soloing = false;       // the solo set was not empty
    std::vector<bool> nodeMask; // a set bit: the node is processed and audible
    std::vector<bool> edgeMask; // a set bit: the edge carries signal

    bool operator==(const SoloRoutingMask&) const = default;
};

// Resolves a solo set (node ids) over a routing graph. Audible are the soloed channels, every
// channel that feeds one of them together with only the connections that lead there, every
// channel and connection on the way from a soloed channel to the stereo sink, and the sources of
// the sidechains that audible channels listen to, with what feeds them. Sidechain edges never
// carry solo upstream or downstream by themselves: a sidechain source stays silent on its other
// outputs. An empty set leaves everything audible.
//
// The graph must list unique non-empty node ids in processing order (only the last may be the
// empty id of the final stereo sink), and every edge must lead from an earlier node to a later
// one or to the sink; otherwise, and for a soloed id that names no node or names the sink, it
// throws std::invalid_argument with the user's text. Pure; linear in nodes and edges.
[[nodiscard]] SoloRoutingMask resolveSoloRouting(const RoutingGraph& graph,
                                                 const std::vector<std::string>& soloedIds);

} // namespace quillvane
