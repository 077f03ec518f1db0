/*
 * Writes and reads the mixer part of the project text: per-track outputs and sends, the routing
 * nodes with their effect plug-ins and sends, and the automation lanes with their points. The
 * writer and the reader walk the same order and field layout. Two running totals, for sends and
 * for automation points, are passed by reference through readSends, readNode and readLane, so each
 * count is checked against what is left of the document's budget. Enum fields are cast from raw
 * int32 values without range checks, and all values are stored as read.
 */
#include "project/text/ProjectTextRouting.h"

#include "project/packages/RuntimeErrors.h"
#include "project/text/ProjectTextPlugins.h"
#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextWriting.h"

#include <string>

namespace quillvane
{
namespace
{

constexpr std::int64_t maxRoutingTracks = 64;
constexpr std::int64_t maxRoutingNodes = 64;
constexpr std::int64_t maxNodeEffects = 8;
constexpr std::int64_t maxAutomationLanes = 4096;

// Lists grow as their items are read rather than being sized from the count up front, so a
// short text that claims a long list costs no more memory than it actually carries.
constexpr std::int64_t maxReservedItems = 4096;

template <typename Item>
void reserveFor(std::vector<Item>& items, std::int64_t count)
{
    // Every count passed here has already gone through readCount, so it is never negative when
    // cast.
    items.reserve(static_cast<std::size_t>(count < maxReservedItems ? count : maxReservedItems));
}

void writeNode(std::ostream& out, const RoutingNode& node)
{
    writeKeyword(out, "routingNode");
    writeTextField(out, node.id);
    writeTextField(out, node.name);
    writeInt32Field(out, node.type);
    writeTextField(out, node.outputTarget);
    writeReal32Field(out, node.gain);
    writeReal32Field(out, node.pan);
    writeBooleanField(out, node.mute);
    writeCountLine(out, "nodeEffects", node.effects.size());
    for (const auto& effect : node.effects)
        writePluginLine(out, effect);
    // Node sends use the same writer as track sends, so readSends reads both.
    writeSends(out, node.sends);
}

void writeLane(std::ostream& out, const AutomationLane& lane)
{
    writeKeyword(out, "automationLane");
    writeTextField(out, lane.id);
    writeTextField(out, lane.targetId);
    writeInt32Field(out, static_cast<std::int32_t>(lane.target));
    writeTextField(out, lane.parameterId);
    writeTextField(out, lane.pluginSlotId);
    writeInt32Field(out, static_cast<std::int32_t>(lane.readMode));
    writeInt32Field(out, lane.controllerNumber);
    writeUInt64Field(out, lane.revision);
    writeCountLine(out, "automationPoints", lane.points.size());
    for (const auto& point : lane.points)
    {
        writeKeyword(out, "automationPoint");
        writeInt64Field(out, point.tick);
        writeReal64Field(out, point.value);
        writeInt32Field(out, static_cast<std::int32_t>(point.curve));
        writeTextField(out, point.id);
    }
}

RoutingNode readNode(std::istream& in, std::int64_t& sendsRead)
{
    expectKeyword(in, "routingNode");
    RoutingNode node; // never carries the engine-only kit-mix flags
    node.id = readText(in);
    node.name = readText(in);
    node.type = readInt32(in);
    node.outputTarget = readText(in);
    node.gain = readReal32(in);
    node.pan = readReal32(in);
    node.mute = readBool(in);
    // At most maxNodeEffects plug-ins per node, and they count against no document-wide budget.
    const auto effectCount = readCount(in, "nodeEffects", maxNodeEffects);
    reserveFor(node.effects, effectCount);
    for (std::int64_t index = 0; index < effectCount; ++index)
        node.effects.push_back(readPluginLine(in));
    // A node's sends draw on the same document total as the track sends read before them.
    node.sends = readSends(in, sendsRead);
    return node;
}

AutomationLane readLane(std::istream& in, std::int64_t& pointsRead)
{
    expectKeyword(in, "automationLane");
    AutomationLane lane;
    lane.id = readText(in);
    lane.targetId = readText(in);
    // The int32 is cast to the enum without a check, so an out-of-range value is kept in the lane.
    lane.target = static_cast<AutomationTarget>(readInt32(in));
    lane.parameterId = readText(in);
    lane.pluginSlotId = readText(in);
    lane.readMode = static_cast<AutomationReadMode>(readInt32(in));
    lane.controllerNumber = readInt32(in);
    lane.revision = readUInt64(in);
    // The limit is what remains of the document's point budget. With 999,990 points read in
    // earlier lanes, this lane may claim at most 10.
    const auto pointCount = readCount(in, "automationPoints", maxProjectAutomationPoints - pointsRead);
    // The total is raised by the full claimed count before the points are read, so the next lane's
    // limit is based on it.
    pointsRead += pointCount;
    reserveFor(lane.points, pointCount);
    for (std::int64_t index = 0; index < pointCount; ++index)
    {
        expectKeyword(in, "automationPoint");
        AutomationPoint point;
        point.tick = readInt64(in);
        point.value = readReal64(in);
        point.curve = static_cast<AutomationCurve>(readInt32(in));
        point.id = readText(in);
        lane.points.push_back(std::move(point));
    }
    return lane;
}

} // namespace

void writeSends(std::ostream& out, const std::vector<Send>& sends)
{
    writeCountLine(out, "sends", sends.size());
    for (const auto& send : sends)
    {
        writeKeyword(out, "send");
        writeTextField(out, send.id);
        writeTextField(out, send.targetId);
        writeReal32Field(out, send.level);
        writeBooleanField(out, send.preFader);
        writeBooleanField(out, send.enabled);
        writeBooleanField(out, send.sidechain);
    }
}

std::vector<Send> readSends(std::istream& in, std::int64_t& sendsReadSoFar)
{
    // A count above what is left of maxProjectSends fails before any send is read. For example,
    // with 1,020 sends already read, a list of 5 is rejected.
    const auto count = readCount(in, "sends", maxProjectSends - sendsReadSoFar);
    sendsReadSoFar += count;
    std::vector<Send> sends;
    reserveFor(sends, count);
    for (std::int64_t index = 0; index < count; ++index)
    {
        expectKeyword(in, "send");
        Send send;
        send.id = readText(in);
        send.targetId = readText(in);
        send.level = readReal32(in);
        send.preFader = readBool(in);
        send.enabled = readBool(in);
        send.sidechain = readBool(in);
        sends.push_back(std::move(send));
    }
    return sends;
}

void writeRoutingSection(std::ostream& out, const Song& song)
{
    // Every track is listed, even one without sends, because the reader requires exactly one entry
    // per track in song order.
    writeCountLine(out, "routingTracks", song.tracks.size());
    for (const auto& track : song.tracks)
    {
        writeKeyword(out, "routingTrack");
        writeTextField(out, track.id);
        writeTextField(out, track.outputTarget);
        writeSends(out, track.sends);
    }
    writeCountLine(out, "routingNodes", song.routingNodes.size());
    for (const auto& node : song.routingNodes)
        writeNode(out, node);
    writeCountLine(out, "automationLanes", song.automationLanes.size());
    for (const auto& lane : song.automationLanes)
        writeLane(out, lane);
}

void readRoutingSection(std::istream& in, Song& song)
{
    std::int64_t sendsRead = 0;
    std::int64_t pointsRead = 0;

    const auto trackCount = readCount(in, "routingTracks", maxRoutingTracks);
    // The section must list exactly the song's tracks, in the same order, and each is checked by
    // id.
    requireOrThrow(static_cast<std::size_t>(trackCount) == song.tracks.size(),
                   "Routing track count mismatch.");
    for (auto& track : song.tracks)
    {
        expectKeyword(in, "routingTrack");
        requireOrThrow(readText(in) == track.id, "Routing track identity mismatch.");
        // Track fields are replaced as each entry is read, so a failure later in the section
        // leaves earlier tracks already changed while the nodes and lanes stay as they were.
        track.outputTarget = readText(in);
        track.sends = readSends(in, sendsRead);
    }

    const auto nodeCount = readCount(in, "routingNodes", maxRoutingNodes);
    std::vector<RoutingNode> nodes;
    reserveFor(nodes, nodeCount);
    for (std::int64_t index = 0; index < nodeCount; ++index)
        nodes.push_back(readNode(in, sendsRead));

    const auto laneCount = readCount(in, "automationLanes", maxAutomationLanes);
    std::vector<AutomationLane> lanes;
    reserveFor(lanes, laneCount);
    for (std::int64_t index = 0; index < laneCount; ++index)
        lanes.push_back(readLane(in, pointsRead));

    // Nodes and lanes replace the song's only after all of them have been read.
    song.routingNodes = std::move(nodes);
    song.automationLanes = std::move(lanes);
}

} // namespace quillvane
