/*
 * Decides whether a MIDI take recorded against the take-start song can still be merged into the
 * current song, by comparing everything on the armed track's sound path. takeSoundPath builds that
 * path as a closure over kit owners, outputs, sends, sampler outputs and routing nodes, using
 * collectSoundPathTargets for each track. requireTakeContextUnchanged then compares, in order, the
 * timing, each path track and the patterns it plays, each path routing node, and the automation
 * lanes aimed at the path. Every check only reads, and refuses through std::invalid_argument.
 */
#include "recording/takes/TakeContextChecks.h"

#include "document/model/Song.h"

#include <algorithm>
#include <stdexcept>

namespace quillvane
{
namespace
{

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// Skips empty ids, so an unset output or send never puts the empty id into the set.
void addTarget(const std::string& id, std::set<std::string>& ids)
{
    if (!id.empty())
        ids.insert(id);
}

// Compares the arrangement end tick, the tempo list, the base tempo, the tempo mode and the
// meters; a change in any of them refuses.
bool sameTiming(const Song& current, const Song& takeStart)
{
    // A NaN tempo never compares equal, so a damaged tempo always refuses.
    return arrangementEndTick(current) == arrangementEndTick(takeStart) &&
           current.tempos == takeStart.tempos && current.settings.tempo == takeStart.settings.tempo &&
           current.tempoMode == takeStart.tempoMode && current.meters == takeStart.meters;
}

template <typename Clips>
void requirePatternsUnchanged(const Song& current, const Song& takeStart, const Clips& clips)
{
    for (const auto& clip : clips)
    {
        // A pattern missing from either song refuses just as a changed one does.
        const auto* before = takeStart.findPattern(clip.patternId);
        const auto* now = current.findPattern(clip.patternId);
        if (before == nullptr || now == nullptr || !(*before == *now))
            refuse("A source pattern changed during this take. The take is retained for recovery.");
    }
}

} // namespace

void collectSoundPathTargets(const Track& track, std::set<std::string>& ids)
{
    addTarget(track.sharedKitOwnerID, ids);
    addTarget(track.outputTarget, ids);
    for (const auto& send : track.sends)
        addTarget(send.targetId, ids);
    if (track.sampler.has_value())
    {
        addTarget(track.sampler->zone.output, ids);
        for (const auto& pad : track.sampler->pads)
            addTarget(pad.zone.output, ids);
    }
}

std::set<std::string> takeSoundPath(const Song& song, const std::string& armedTrackId)
{
    // Each pass adds the pads whose kit owner is on the path and the targets of every path track
    // and node; the loop stops when a pass leaves the size unchanged.
    std::set<std::string> path { armedTrackId };
    for (auto size = std::size_t { 0 }; size != path.size();)
    {
        size = path.size();
        for (const auto& track : song.tracks)
        {
            if (!track.sharedKitOwnerID.empty() && path.contains(track.sharedKitOwnerID))
                path.insert(track.id);
            if (path.contains(track.id))
                collectSoundPathTargets(track, path);
        }
        for (const auto& node : song.routingNodes)
            if (path.contains(node.id))
            {
                addTarget(node.outputTarget, path);
                for (const auto& send : node.sends)
                    addTarget(send.targetId, path);
            }
    }
    return path;
}

std::vector<AutomationLane> automationLanesTargeting(const std::set<std::string>& ids, const Song& song)
{
    std::vector<AutomationLane> lanes;
    for (const auto& lane : song.automationLanes)
        if (ids.contains(lane.targetId))
            lanes.push_back(lane);
    // Sorting both songs' lanes by id the same way means their storage order does not matter, so
    // the two lists can be compared element by element.
    std::stable_sort(lanes.begin(), lanes.end(),
                     [](const AutomationLane& a, const AutomationLane& b) { return a.id < b.id; });
    return lanes;
}

void requireTakeContextUnchanged(const Song& current, const Song& takeStart, const std::string& armedTrackId)
{
    // Timing is checked first, before the armed track is even looked up.
    if (!sameTiming(current, takeStart))
        refuse(
            "The arrangement length or tempo changed during this take. The take is retained for recovery.");

    // A take whose armed track is gone from either song has nothing to be checked against.
    if (armedTrackId.empty() || takeStart.findTrack(armedTrackId) == nullptr)
        refuse("The armed MIDI track no longer exists. The take is retained for recovery.");

    // The path is computed in the take-start song; each track on it must still exist in the
    // current song and compare equal.
    auto path = takeSoundPath(takeStart, armedTrackId);
    for (const auto& before : takeStart.tracks)
    {
        if (!path.contains(before.id))
            continue;
        // An empty id is not looked up and refuses as a missing track.
        const auto* now = before.id.empty() ? nullptr : current.findTrack(before.id);
        if (now == nullptr)
            refuse("The armed MIDI track no longer exists. The take is retained for recovery.");
        if (!(*now == before))
            refuse("The armed track or a downstream sound source changed during this take. The take is "
                   "retained for recovery.");
        // Both clip lists name patterns by id, and those patterns must be unchanged too, since
        // equal clips can point at edited patterns.
        requirePatternsUnchanged(current, takeStart, before.midiClips);
        requirePatternsUnchanged(current, takeStart, before.sharedKitSources);
    }

    for (const auto& before : takeStart.routingNodes)
    {
        if (!path.contains(before.id))
            continue;
        const auto* now = current.findRoutingNode(before.id);
        if (now == nullptr || !(*now == before))
            refuse("The take's bus, return or routing changed. The take is retained for recovery.");
    }

    // Lanes without a target (the master's) shape every take.
    path.insert(std::string());
    // Lanes are compared whole, so any added, removed or edited lane on the path or the master
    // refuses.
    if (automationLanesTargeting(path, takeStart) != automationLanesTargeting(path, current))
        refuse("Automation on the armed sound path changed during this take. The take is retained for "
               "recovery.");
}

} // namespace quillvane
