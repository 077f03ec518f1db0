/*
 * Pure functions over a Song that back the Routing panel. They map a list row to a track or to a
 * bus or return, build the output and sends texts a row shows, and convert send levels between
 * linear gain and the dialog's decibels. They also name new nodes and turn a menu action into a
 * call on the routing edits. Rows index tracks first and buses and returns after them. A
 * RoutingRow points into the song's own sends vector, so it stays valid only until the song
 * changes.
 */
#include "workspace/panels/routing/RoutingRules.h"

#include "workspace/panels/mixer/MixerRules.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "instruments/FactorySoundStates.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace quillvane::desktop
{

std::size_t routingRowCount(const Song& song) noexcept
{
    return song.tracks.size() + song.routingNodes.size();
}

RoutingRow routingRow(const Song& song, int row)
{
    // A negative row gives an empty RoutingRow whose null sends callers test for.
    if (row < 0)
        return {};
    const auto index = static_cast<std::size_t>(row);
    if (index < song.tracks.size())
    {
        const Track& track = song.tracks[index];
        return { track.id, track.name, track.outputTarget, &track.sends, false };
    }
    // index is at least the track count here, so the subtraction cannot wrap; for example, with 3
    // tracks, row 4 is node 1.
    if (index - song.tracks.size() < song.routingNodes.size())
    {
        const RoutingNode& node = song.routingNodes[index - song.tracks.size()];
        return { node.id, node.name, node.outputTarget, &node.sends, true };
    }
    return {};
}

std::string routingOutputText(const Song& song, std::string_view outputTarget)
{
    // An id that matches no bus or return, including an empty id, falls back to Master.
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == outputTarget)
            return "Output: " + node.name;
    return "Output: Master";
}

std::string routingSendsText(const Song& song, const std::vector<Send>& sends)
{
    if (sends.empty())
        return "No sends";
    std::string line;
    for (const Send& send : sends)
    {
        // Tracks are searched first; buses and returns are tried only when no track matches.
        std::string destination = "Missing destination";
        bool found = false;
        for (const Track& track : song.tracks)
            if (track.id == send.targetId)
            {
                destination = track.name;
                found = true;
                break;
            }
        if (!found)
            for (const RoutingNode& node : song.routingNodes)
                if (node.id == send.targetId)
                {
                    destination = node.name;
                    break;
                }
        // Each entry is followed by two spaces, including the last one, so a line always ends in
        // two spaces.
        line += destination + " " + gainDecibelText(send.level);
        if (send.sidechain)
            line += " [SC]";
        line += send.preFader ? " [pre]" : " [post]";
        if (!send.enabled)
            line += " [off]";
        line += "  ";
    }
    return line;
}

std::string sendLevelFieldText(float level)
{
    // Zero or negative gain maps straight to -60. The second test also catches NaN and anything
    // below -60; for example, gain 0.0001 gives -80, which is shown as "-60.0".
    double db = level > 0.0f ? 20.0 * std::log10(static_cast<double>(level)) : -60.0;
    if (!(db >= -60.0))
        db = -60.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

float sendLevelFromDecibels(double decibels) noexcept
{
    // The negated test sends NaN and anything at or below -60 to silence. For example, +6 dB gives
    // about 1.995 and 0 dB gives exactly 1.
    if (!(decibels > -60.0))
        return 0.0f;
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

std::string newRoutingNodeName(const Song& song, bool isReturn)
{
    // N is the current bus and return count plus one; for example, two existing nodes give "Bus 3"
    // or "Return 3".
    return (isReturn ? "Return " : "Bus ") + std::to_string(song.routingNodes.size() + 1);
}

void applyRoutingAction(Song& song, const std::string& channelId, const RoutingAction& action)
{
    // Send-based kinds need the send stored in the action. One without it throws before any
    // routing edit is called.
    const auto needSend = [&]() -> const Send&
    {
        if (!action.send.has_value())
            throw std::invalid_argument("The selected send no longer exists.");
        return *action.send;
    };
    switch (action.kind)
    {
        case RoutingActionKind::output:
            setOutputTarget(song, channelId, action.target);
            return;
        case RoutingActionKind::addPostSend:
            // New post- and pre-fader sends both start at gain 0.25 and differ only in the fifth
            // argument. A sidechain starts at 1.0 with both flags true.
            addSend(song, channelId, action.target, 0.25f, false, false);
            return;
        case RoutingActionKind::addPreSend:
            addSend(song, channelId, action.target, 0.25f, true, false);
            return;
        case RoutingActionKind::addSidechain:
            addSend(song, channelId, action.target, 1.0f, true, true);
            return;
        case RoutingActionKind::toggleEnabled:
        {
            Send edited = needSend();
            edited.enabled = !edited.enabled;
            updateSend(song, channelId, *action.send, edited);
            return;
        }
        case RoutingActionKind::togglePreFader:
        {
            Send edited = needSend();
            edited.preFader = !edited.preFader;
            updateSend(song, channelId, *action.send, edited);
            return;
        }
        case RoutingActionKind::removeSend:
            removeSend(song, channelId, needSend().id);
            return;
        case RoutingActionKind::removeNode:
            removeRoutingNode(song, channelId);
            return;
        case RoutingActionKind::editLevel:
        case RoutingActionKind::listenSolo:
            return; // not song edits: the panel carries them out
    }
}

std::string addNamedRoutingNode(Song& song, bool isReturn)
{
    const std::string name = newRoutingNodeName(song, isReturn);
    // The new node is found again by its returned id so that a return can get a stock reverb with
    // mix 1.0. A bus gets no effect.
    const std::string id = addRoutingNode(song, isReturn ? 1 : 0, name);
    if (isReturn)
        for (RoutingNode& node : song.routingNodes)
            if (node.id == id)
            {
                node.effects.push_back(stockEffectPluginState("reverb", { { "mix", 1.0f } }));
                break;
            }
    return id;
}

} // namespace quillvane::desktop
