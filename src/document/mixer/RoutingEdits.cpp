/*
 * Routing edits on a song: adding and removing buses or returns, changing a source's output, and
 * adding, updating or removing sends. Each edit works on a copy and bumps the revision of any
 * track whose routing changed, refusing if that track is locked. Each ends in commit, which builds
 * the routing graph of the copy before moving it into the song, so a refused edit leaves the song
 * as it was. Song::sendsOf turns a source id into a track's or node's send list, trying tracks
 * first.
 */
#include "document/mixer/RoutingEdits.h"

#include "document/mixer/RoutingGraph.h"
#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

// The lock and revision step of a track whose routing an edit changed.
void bumpTrackRoutingRevision(Track& track)
{
    // A locked track refuses routing edits, and the revision cap refuses instead of wrapping to 0.
    if (track.locked)
        refuse("Unlock or unfreeze the track before changing its routing.");
    if (track.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("The track has reached its revision limit.");
    ++track.revision;
}

// Send equality as a held send is compared: levels as floats, so a NaN level matches nothing.
bool sameSend(const Send& a, const Send& b) noexcept
{
    return a.id == b.id && a.targetId == b.targetId && a.level == b.level && a.preFader == b.preFader &&
           a.enabled == b.enabled && a.sidechain == b.sidechain;
}

void commit(Song& song, Song&& edited)
{
    validateMixerRouting(edited);
    song = std::move(edited);
}

} // namespace

std::vector<Send>& Song::sendsOf(std::string_view sourceId)
{
    // The non-const overload reuses the const lookup and casts constness away; the result refers
    // into this song, which is non-const here.
    return const_cast<std::vector<Send>&>(std::as_const(*this).sendsOf(sourceId));
}

const std::vector<Send>& Song::sendsOf(std::string_view sourceId) const
{
    if (const auto* track = findTrack(sourceId))
        return track->sends;
    if (const auto* node = findRoutingNode(sourceId))
        return node->sends;
    // An id that is neither a track nor a routing node throws, so sendsOf never returns a fallback
    // list.
    refuse("Select an existing source track or bus.");
}

void Song::bumpRoutingRevision(std::string_view trackId)
{
    // Routing nodes carry no revision, so a node source makes this a no-op.
    if (auto* track = findTrack(trackId))
        bumpTrackRoutingRevision(*track);
}

void validateMixerRouting(const Song& song)
{
    // Only the checks made while building the graph matter here; the graph itself is discarded.
    static_cast<void>(buildRoutingGraph(song));
}

std::string addRoutingNode(Song& song, std::int32_t type, std::string_view name)
{
    Song edited = song;
    RoutingNode node;
    node.id = makeUniqueId(EditIdFamily::busesAndSends, "bus-");
    // An empty name falls back to "Return" for type 1 and to "Bus" for any other type.
    node.name = !name.empty() ? std::string(name) : type == 1 ? "Return" : "Bus";
    node.type = type;
    // The id is copied before node is moved into the vector.
    auto id = node.id;
    edited.routingNodes.push_back(std::move(node));
    commit(song, std::move(edited));
    return id;
}

void removeRoutingNode(Song& song, std::string_view nodeId)
{
    Song edited = song;
    if (edited.findRoutingNode(nodeId) == nullptr)
        refuse("The bus/return no longer exists.");
    // Once the node is gone, every output, send, sampler zone output and pad output aimed at it is
    // cleared, and its automation lanes are dropped, so no reference to the removed id reaches
    // validation.
    std::erase_if(edited.routingNodes, [nodeId](const RoutingNode& node) { return node.id == nodeId; });
    const auto targetsNode = [nodeId](const Send& send) { return send.targetId == nodeId; };
    for (auto& track : edited.tracks)
    {
        bool changed = false;
        if (track.outputTarget == nodeId)
        {
            track.outputTarget.clear();
            changed = true;
        }
        // erase_if comes before "|| changed" so the sends are always erased, even when the output
        // was already cleared.
        changed = std::erase_if(track.sends, targetsNode) > 0 || changed;
        if (track.sampler.has_value())
        {
            if (track.sampler->zone.output == nodeId)
            {
                track.sampler->zone.output.clear();
                changed = true;
            }
            for (auto& pad : track.sampler->pads)
                if (pad.zone.output == nodeId)
                {
                    pad.zone.output.clear();
                    changed = true;
                }
        }
        // Only tracks that pointed at the node are bumped, and one locked track among them refuses
        // the whole removal.
        if (changed)
            bumpTrackRoutingRevision(track);
    }
    for (auto& node : edited.routingNodes)
    {
        if (node.outputTarget == nodeId)
            node.outputTarget.clear();
        std::erase_if(node.sends, targetsNode);
    }
    std::erase_if(edited.automationLanes,
                  [nodeId](const AutomationLane& lane) { return lane.targetId == nodeId; });
    commit(song, std::move(edited));
}

void setOutputTarget(Song& song, std::string_view sourceId, std::string_view targetId)
{
    Song edited = song;
    bool found = false;
    for (auto& track : edited.tracks)
    {
        if (track.id != sourceId)
            continue;
        // An unchanged target returns early, skipping the lock and revision checks and leaving the
        // song as it is.
        if (track.outputTarget == targetId)
            return;
        bumpTrackRoutingRevision(track);
        track.outputTarget = targetId;
        found = true;
    }
    // Every node with the id is retargeted too; nodes get no revision bump.
    for (auto& node : edited.routingNodes)
    {
        if (node.id != sourceId)
            continue;
        if (node.outputTarget == targetId)
            return;
        node.outputTarget = targetId;
        found = true;
    }
    if (!found)
        refuse("The source track/bus no longer exists.");
    commit(song, std::move(edited));
}

std::string addSend(Song& song, std::string_view sourceId, std::string_view targetId, float level,
                    bool preFader, bool sidechain)
{
    Song edited = song;
    Send send;
    // Made before any check, so a refused call still advances the counter.
    send.id = makeUniqueId(EditIdFamily::busesAndSends, "send-");
    send.targetId = targetId;
    send.level = level;
    send.preFader = preFader;
    send.enabled = true;
    send.sidechain = sidechain;
    auto id = send.id;
    // sendsOf throws for an unknown source, so a send is never added to a missing channel.
    edited.sendsOf(sourceId).push_back(std::move(send));
    edited.bumpRoutingRevision(sourceId);
    commit(song, std::move(edited));
    return id;
}

void updateSend(Song& song, std::string_view sourceId, const Send& expected, const Send& edited)
{
    // An empty id or a renamed send is refused before the song is copied.
    if (expected.id.empty() || edited.id != expected.id)
        refuse("An edited send must retain its stable identity.");
    Song copy = song;
    auto& sends = copy.sendsOf(sourceId);
    const auto found =
        std::find_if(sends.begin(), sends.end(), [&](const Send& send) { return send.id == expected.id; });
    // The held send must still match field by field, so any edit made since its controls opened is
    // caught.
    if (found == sends.end() || !sameSend(*found, expected))
        refuse("This send changed. Open its controls again.");
    // Submitting the held values unchanged is a no-op with no revision bump.
    if (sameSend(edited, expected))
        return;
    *found = edited;
    copy.bumpRoutingRevision(sourceId);
    commit(song, std::move(copy));
}

void removeSend(Song& song, std::string_view sourceId, std::string_view sendId)
{
    Song edited = song;
    // Zero erased sends means the id no longer exists; if several sends share the id, every one of
    // them is removed.
    if (std::erase_if(edited.sendsOf(sourceId), [sendId](const Send& send) { return send.id == sendId; }) ==
        0)
        refuse("The selected send no longer exists.");
    edited.bumpRoutingRevision(sourceId);
    commit(song, std::move(edited));
}

} // namespace quillvane
