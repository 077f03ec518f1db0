#pragma once

#include "document/model/RoutingNode.h"
#include "document/model/Song.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace quillvane
{

// The mixer's part of the project text, three sections in this order:
//   routingTracks:   per track in song order, its id, output target and sends;
//   routingNodes:    buses and returns with their fields, effects ("nodeEffects") and sends;
//   automationLanes: lanes with their fields and points ("automationPoints").
// The reader checks the form and the track identities only; values (ranges, targets, cycles,
// point order) are judged by the song validation once the whole document has been read. A
// document holds at most 1,024 sends and 1,000,000 automation points in all; each count is
// checked against what is left before anything is allocated for it.

inline constexpr std::int64_t maxProjectSends = 1024;
inline constexpr std::int64_t maxProjectAutomationPoints = 1'000'000;

void writeRoutingSection(std::ostream& out, const Song& song);

// Reads the three sections into a song whose tracks have been read already: replaces the
// tracks' output targets and sends, the routing nodes and the automation lanes.
void readRoutingSection(std::istream& in, Song& song);

// A "sends" count line and one "send" line per send.
void writeSends(std::ostream& out, const std::vector<Send>& sends);

// Reads a "sends" list against the sends read so far in the document, which it increases.
[[nodiscard]] std::vector<Send> readSends(std::istream& in, std::int64_t& sendsReadSoFar);

} // namespace quillvane
