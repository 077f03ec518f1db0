#include "engine/graph/EngineSong.h"
#include "engine/schedule/PreparedSchedule.h"

#include <algorithm>

// Whether an edited song can play on the graph that is running. Only what the graph was built
// from counts: routes, sends (but not their levels), slots and plug-in states, kinds and
// channels. Levels, notes, clips, automation, tempo and meter travel in the schedule itself.

namespace quillvane
{
namespace
{

bool sameSends(const std::vector<Send>& edited, const std::vector<Send>& playing)
{
    return std::equal(edited.begin(), edited.end(), playing.begin(), playing.end(),
                      [](const Send& a, const Send& b)
                      {
                          return a.id == b.id && a.targetId == b.targetId && a.preFader == b.preFader &&
                                 a.enabled == b.enabled && a.sidechain == b.sidechain;
                      });
}

// A state of the edited song fits when it equals what was captured from the running plug-in
// for that slot, or, when nothing was captured, the state the graph was built with.
bool samePluginState(const std::string& nodeId, const PluginState& edited, const PluginState& playing,
                     const PluginStateMap& captured)
{
    const auto found = captured.find({ nodeId, edited.id });
    if (found != captured.end())
        return edited == found->second;
    return edited == playing;
}

bool sameEffects(const std::string& nodeId, const Track& edited, const Track& playing,
                 const PluginStateMap& captured)
{
    if (edited.effects.size() != playing.effects.size())
        return false;
    for (std::size_t index = 0; index < edited.effects.size(); ++index)
        if (!samePluginState(nodeId, edited.effects[index], playing.effects[index], captured))
            return false;
    return true;
}

bool sameTrack(const Track& edited, const Track& playing, const PluginStateMap& captured)
{
    if (edited.kitPadRoutes != playing.kitPadRoutes || edited.sharedKitOwnerID != playing.sharedKitOwnerID ||
        edited.padNote != playing.padNote || edited.outputTarget != playing.outputTarget ||
        !sameSends(edited.sends, playing.sends) || edited.sampler != playing.sampler ||
        edited.id != playing.id || edited.role != playing.role || edited.trackKind != playing.trackKind ||
        edited.midiChannel != playing.midiChannel || edited.program != playing.program ||
        edited.instrument.has_value() != playing.instrument.has_value())
        return false;
    if (edited.instrument.has_value() &&
        !samePluginState(edited.id, *edited.instrument, *playing.instrument, captured))
        return false;
    return sameEffects(edited.id, edited, playing, captured);
}

} // namespace

bool ArrangementEngine::PreparedSchedule::canUpdateInPlace(const Song& engineSong,
                                                           const PluginStateMap& captured) const
{
    if (data == nullptr)
        return false;
    const Data& schedule = *data;
    if (engineSong.frozenTracks != schedule.songCopy.frozenTracks)
        return false;

    const std::vector<GraphTrack> records = makeGraphTracks(engineSong);
    if (engineSong.tracks.size() != schedule.songTrackCount || records.size() != schedule.tracks.size())
        return false;

    for (std::size_t index = 0; index < records.size(); ++index)
    {
        const Track& edited = records[index].track;
        const Track& playing = schedule.tracks[index].track;
        if (index < engineSong.tracks.size())
        {
            if (!sameTrack(edited, playing, captured))
                return false;
            continue;
        }
        const std::size_t routing = index - engineSong.tracks.size();
        if (routing >= schedule.songCopy.routingNodes.size() ||
            engineSong.routingNodes[routing].type != schedule.songCopy.routingNodes[routing].type ||
            edited.id != playing.id || edited.outputTarget != playing.outputTarget ||
            !sameSends(edited.sends, playing.sends) || !sameEffects(edited.id, edited, playing, captured))
            return false;
    }
    return true;
}

} // namespace quillvane
