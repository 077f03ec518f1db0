#pragma once

#include "delivery/bounce/MidiRegionItems.h"

#include <map>
#include <string>
#include <unordered_set>

namespace quillvane
{

struct MidiBouncePlan;
struct MidiBounceStem;
struct RoutingGraph;
struct Song;

using StemIdSet = std::unordered_set<std::string>;

// Which tracks and buses/returns one stem's song keeps, worked out on the routing graph of the
// working song.
struct StemSources
{
    bool trackStem = false;
    StemIdSet stemTracks; // the stem's tracks and the parts of a selected drum kit
    StemIdSet ownPath;    // the stem tracks and everything downstream of them (track stems)
    StemIdSet kept;
    StemIdSet keptBeforeKits; // `kept` before whole drum kits were added back
};

// The stem tracks, their path and what must stay for the path to sound right: the sources of
// every sidechain detector on it (and what feeds them), or, for a node stem, everything upstream.
// std::runtime_error when a detector is keyed from a bus that also carries tracks outside the
// stem, since the stem could not hear that bus without hearing those tracks.
[[nodiscard]] StemSources stemSources(const Song& song, const RoutingGraph& graph,
                                      const MidiBounceStem& stem);

// Refuses a selection that covers only part of a track whose full signal also keys a detector on
// the stem's path: the stem would either miss the detector's input or sound the unselected part.
void checkPartialDetectorSources(const MidiBouncePlan& plan, const RoutingGraph& graph,
                                 const std::map<std::string, MidiRegionItems>& regionItems,
                                 const StemSources& sources);

// A kit plays through its owner, its parts and its kit-mix bus together: when any of them stays,
// all of them do.
void keepWholeKits(const Song& song, StemSources& sources);

} // namespace quillvane
