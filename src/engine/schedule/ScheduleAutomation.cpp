/*
 * Binds each node's plug-in parameter lanes to entries of the schedule's parameter table, matching
 * on node index, slot id and parameter id. It then derives the automation flag and the latency
 * phase mask from the lanes that read. A node whose track is the source of a frozen track gets no
 * active lanes. In an export render, lanes of unheard nodes and lanes that do not read are skipped
 * entirely. Outside export, every plug-in lane is bound so that its current value is known, but
 * only reading lanes become active.
 */
#include "engine/schedule/PreparedSchedule.h"

#include <algorithm>

namespace quillvane
{
namespace
{

using Data = ArrangementEngine::PreparedSchedule::Data;

// True when any frozen-track link in the song copy names this track as its source.
bool isFrozenSource(const Data& schedule, const Track& track)
{
    return std::any_of(schedule.songCopy.frozenTracks.begin(), schedule.songCopy.frozenTracks.end(),
                       [&](const FrozenTrackLink& link) { return link.sourceTrackId == track.id; });
}

// Whether an export render hears the node: not muted, and not silenced by another node's solo.
bool heardOnExport(const Data& schedule, std::size_t node)
{
    const Track& track = schedule.tracks[node].track;
    if (track.mute)
        return false;
    const bool anySolo = std::any_of(schedule.tracks.begin(), schedule.tracks.end(),
                                     [](const ScheduleTrack& other) { return other.track.solo; });
    // Nodes past the song's own tracks are routing nodes, and another node's solo never silences
    // them here.
    const bool fromRoutingNode = node >= schedule.songTrackCount;
    // A shared kit track is likewise never silenced by another track's solo.
    if (!anySolo || track.solo || fromRoutingNode || track.sharedKit)
        return true;
    // A part track of a split kit plays while its kit's mix channel is soloed.
    if (!track.sharedKitOwnerID.empty())
    {
        const auto channel = schedule.songCopy.kitMixChannels.find(track.sharedKitOwnerID);
        if (channel != schedule.songCopy.kitMixChannels.end())
            for (const auto& other : schedule.tracks)
                if (other.track.id == channel->second && other.track.solo)
                    return true;
    }
    return false;
}

} // namespace

void ArrangementEngine::PreparedSchedule::Data::bindParameterAutomation()
{
    // Both are reset before the loop and rebuilt only from lanes that end up active, so a repeated
    // call starts from nothing.
    pluginAutomation = false;
    phaseMask = 0;
    for (std::size_t node = 0; node < tracks.size(); ++node)
    {
        ScheduleTrack& track = tracks[node];
        track.activeParameterLanes.clear();
        if (isFrozenSource(*this, track.track))
            continue;
        // Outside an export render, every node counts as heard.
        const bool heard = !exportRender || heardOnExport(*this, node);
        for (std::size_t index = 0; index < track.lanes.size(); ++index)
        {
            ScheduleLane& bound = track.lanes[index];
            const AutomationLane& lane = bound.lane;
            if (lane.target != AutomationTarget::pluginParameter)
                continue;
            // A lane reads only in read mode with at least one point. A bound lane that does not
            // read still receives its indices and value, but it is not made active.
            const bool reads = lane.readMode == AutomationReadMode::read && !lane.points.empty();
            if (exportRender && (!heard || !reads))
                continue;
            const auto entry = std::find_if(parameters.begin(), parameters.end(),
                                            [&](const AutomatableParameter& parameter)
                                            {
                                                return parameter.nodeIndex == node &&
                                                       parameter.slotId == lane.pluginSlotId &&
                                                       parameter.parameterId == lane.parameterId;
                                            });
            // A lane whose parameter is missing from the table keeps its default binding of -1 and
            // is never made active.
            if (entry == parameters.end())
            {
                // The lane stays in the song for when the plug-in is back.
                notices.push_back(track.track.name + ": unresolved automation parameter " + lane.parameterId +
                                  " was preserved.");
                continue;
            }
            bound.pluginIndex = entry->pluginIndex;
            bound.parameterIndex = entry->parameterIndex;
            bound.latencyOffset = entry->latencyOffset;
            bound.value = entry->value;
            if (!reads)
                continue;
            pluginAutomation = true;
            // Example: latency offsets 3 and 35 both set bit 3, and a negative offset is treated
            // as 0 and sets bit 0.
            phaseMask |= 1u << (static_cast<std::uint32_t>(std::max(0, entry->latencyOffset)) % 32u);
            track.activeParameterLanes.push_back(static_cast<std::int32_t>(index));
        }
    }
}

} // namespace quillvane
