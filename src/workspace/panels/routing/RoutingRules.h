#pragma once

#include "document/model/RoutingNode.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The pure rules of the Routing panel: which channel a row shows, the texts of a row, the send
// level dialog's numbers and the names of new buses and returns. No window is involved.

// The list shows every track (song order) and then every bus or return (song order).
[[nodiscard]] std::size_t routingRowCount(const Song& song) noexcept;

// What one row stands for; empty id for a row outside the list.
struct RoutingRow
{
    std::string channelId;
    std::string name;
    std::string outputTarget;
    const std::vector<Send>* sends = nullptr;
    bool isNode = false; // a bus or return rather than a track
};
[[nodiscard]] RoutingRow routingRow(const Song& song, int row);

// "Output: " and where the output goes: the name of the bus or return with the target id, else
// "Master".
[[nodiscard]] std::string routingOutputText(const Song& song, std::string_view outputTarget);

// The sends line of a row: for each send its destination, level, " [SC]", " [pre]"/" [post]",
// " [off]" and two spaces; "No sends" without any. A destination no channel has any more shows
// as "Missing destination"; a track's name wins over a bus's of the same id.
[[nodiscard]] std::string routingSendsText(const Song& song, const std::vector<Send>& sends);

// The level dialog's field: decibels with one decimal, never below -60.0.
[[nodiscard]] std::string sendLevelFieldText(float level);
// A level typed in decibels as a gain: 0 at -60 dB or below (the send is silent), else 10^(dB/20).
[[nodiscard]] float sendLevelFromDecibels(double decibels) noexcept;

// The name of a new bus ("Bus N") or return ("Return N"): N counts buses and returns together.
[[nodiscard]] std::string newRoutingNodeName(const Song& song, bool isReturn);

// What a row menu entry does. The values are stable: menus keep them in their action lists.
enum class RoutingActionKind : int
{
    output = 0,
    addPostSend = 1,
    addPreSend = 2,
    addSidechain = 3,
    editLevel = 4,
    toggleEnabled = 5,
    removeSend = 6,
    removeNode = 7,
    togglePreFader = 8,
    listenSolo = 9,
};

// One entry of a row menu: what to do, the other channel (empty: the master for an output) and
// the row's send the entry acts on.
struct RoutingAction
{
    RoutingActionKind kind = RoutingActionKind::output;
    std::string target;
    std::optional<Send> send;
};

// Applies an edit action (every kind but editLevel and listenSolo) to the song for the channel;
// the routing edits refuse with std::invalid_argument and leave the song unchanged.
void applyRoutingAction(Song& song, const std::string& channelId, const RoutingAction& action);

// Adds a bus or a return named by newRoutingNodeName; a return starts with a fully wet stock
// reverb. Returns the new node's id.
std::string addNamedRoutingNode(Song& song, bool isReturn);

} // namespace quillvane::desktop
