/*
 * Decides whether a bounce may mute its source tracks without changing what else is heard. It
 * builds the routing graph with shared kit mixes applied and takes everything downstream of the
 * tracks to mute. The plan is rejected when that set drives a sidechain, or when a stem reaches an
 * active mix point that also takes in an unmuted track outside the stem. checkBounceMuteOriginals
 * runs that check, then applies a mute to each id on a copy of the song.
 */
#include "delivery/audio/BounceMuteRouting.h"

#include "delivery/bounce/BouncePlan.h"
#include "document/mixer/MixerValues.h"
#include "document/mixer/RoutingGraph.h"
#include "document/mixer/SharedKitMix.h"
#include "document/model/Song.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{

namespace
{

using IdSet = std::set<std::string>;

// Everything the ids reach through audio (not sidechain) connections, the ids included.
IdSet closeDownstream(IdSet ids, const RoutingGraph& graph)
{
    // Passes repeat until one adds nothing; because the set only grows, cycles in the graph still
    // end. Edges with no destination are skipped.
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const RoutingEdge& edge : graph.edges)
            if (!edge.sidechain && !edge.destinationId.empty() && ids.count(edge.sourceId) != 0)
                grew |= ids.insert(edge.destinationId).second;
    }
    return ids;
}

// Everything that feeds `id` through audio connections, `id` included.
IdSet closeUpstream(const std::string& id, const RoutingGraph& graph)
{
    IdSet ids { id };
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const RoutingEdge& edge : graph.edges)
            if (!edge.sidechain && ids.count(edge.destinationId) != 0)
                grew |= ids.insert(edge.sourceId).second;
    }
    return ids;
}

// An empty effect list, or one with every effect bypassed, counts as inactive.
bool hasActiveEffect(const std::vector<PluginState>& effects)
{
    for (const PluginState& effect : effects)
        if (!effect.bypassed)
            return true;
    return false;
}

struct MixPoint
{
    std::string id;
    bool active = false;
};

// Where several sources are processed together: every bus and return (kit mixes included),
// then every split kit's owner.
std::vector<MixPoint> mixPoints(const Song& engineSong)
{
    std::vector<MixPoint> points;
    for (const RoutingNode& node : engineSong.routingNodes)
        points.push_back({ node.id, hasActiveEffect(node.effects) });
    for (const Track& track : engineSong.tracks)
        if (track.sharedKit)
            points.push_back({ track.id, hasActiveEffect(track.effects) });
    return points;
}

} // namespace

void checkBounceMuteRouting(const Song& song, const MidiBouncePlan& plan)
{
    // Nothing to mute means nothing can change.
    if (plan.sourceTracksToMute.empty())
        return;
    const Song engineSong = withSharedKitMix(song);
    const RoutingGraph graph = buildRoutingGraph(engineSong);

    const IdSet muted =
        closeDownstream(IdSet(plan.sourceTracksToMute.begin(), plan.sourceTracksToMute.end()), graph);
    // Rejects any sidechain edge whose source is muted or lies downstream of a muted track.
    for (const RoutingEdge& edge : graph.edges)
        if (edge.sidechain && muted.count(edge.sourceId) != 0)
            throw std::invalid_argument("Muting this bounce source would change a sidechain detector, "
                                        "including one fed through a bus "
                                        "or return. Keep the original tracks playing and add the bounce "
                                        "muted, or export an audio file.");

    // Say stem track A and unmuted track C both feed bus B, which has an unbypassed effect. With A
    // muted, B is in both the muted set and A's stem set, and B's upstream set holds C. C is
    // outside the stem, so the plan is rejected.
    const std::vector<MixPoint> points = mixPoints(engineSong);
    for (const MidiBounceStem& stem : plan.stems)
    {
        IdSet members(stem.trackIds.begin(), stem.trackIds.end());
        members.insert(stem.nodeIds.begin(), stem.nodeIds.end());
        const IdSet stemSet = closeDownstream(std::move(members), graph);
        for (const MixPoint& point : points)
        {
            if (!point.active || muted.count(point.id) == 0 || stemSet.count(point.id) == 0)
                continue;
            const IdSet feeding = closeUpstream(point.id, graph);
            // Tracks already muted add nothing to the mix point, so they are skipped.
            for (const Track& track : engineSong.tracks)
                if (!track.mute && feeding.count(track.id) != 0 && stemSet.count(track.id) == 0)
                    throw std::invalid_argument(
                        "This bounce shares bus or return processing with another track. Muting the original "
                        "would change the mix. Keep the original tracks playing and add the bounce muted, or "
                        "export an audio file.");
        }
    }
}

void checkBounceMuteOriginals(const Song& song, const MidiBouncePlan& plan)
{
    checkBounceMuteRouting(song, plan);
    // The mutes go onto a copy, so the caller's song is unchanged.
    Song copy = song;
    for (const std::string& id : plan.sourceTracksToMute)
    {
        const MixerChannelState state = mixerChannelState(copy, id);
        // Only ids whose mixer state has kind 0 are accepted.
        if (state.kind != 0)
            throw std::invalid_argument("Choose an original source track to mute.");
        applyMixValue(copy, state, MixParameter::mute, 1.0);
    }
}

} // namespace quillvane
