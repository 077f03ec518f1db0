/*
 * Turns one stem of a bounce plan into its own render-only song. buildBounceStemSong starts from a
 * copy of the plan's song, or its source-local form, trims kit part notes and adds the kit mix. It
 * then strips the master, the frozen sources, effects, returns or sidechain sends as the plan's
 * switches ask, and only after that reads the routing graph. The source sets from
 * BounceStemSources decide which tracks, nodes and kit mix entries survive, and each kept track is
 * reshaped by adjustStemTrack. The helpers here edit only that working copy, never the plan's
 * songs.
 */
#include "delivery/bounce/BounceStemSong.h"

#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceStemSources.h"
#include "delivery/bounce/BounceStemTracks.h"
#include "delivery/bounce/MidiRegionItems.h"
#include "delivery/bounce/SourceLocalBounceSong.h"
#include "document/mixer/RoutingEdits.h"
#include "document/mixer/RoutingGraph.h"
#include "document/mixer/SharedKitMix.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

// The selected notes of a drum part go through the kit mix with the rest of the kit.
void keepSelectedKitPartNotes(Song& song, const MidiBounceStem& stem,
                              const std::map<std::string, MidiRegionItems>& regionItems)
{
    // A kit part counts when it or its kit owner is named by the stem, so naming the owner trims
    // every part of that kit; tracks without a kit owner are skipped.
    const auto inStem = [&](const std::string& id)
    { return std::find(stem.trackIds.begin(), stem.trackIds.end(), id) != stem.trackIds.end(); };
    for (auto& track : song.tracks)
    {
        if (track.sharedKitOwnerID.empty() || (!inStem(track.id) && !inStem(track.sharedKitOwnerID)))
            continue;
        // A part with no entry in the region items keeps all of its notes.
        const auto items = regionItems.find(track.id);
        if (items == regionItems.end())
            continue;
        // Region item indices are positions in the part's current note list: indices {0, 2} of
        // notes [a, b, c] leave [a, c], in their original order.
        std::vector<Note> kept;
        const auto& notes = static_cast<const std::vector<Note>&>(track.notes);
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (items->second.notes.contains(i))
                kept.push_back(notes[i]);
        track.notes = std::move(kept);
    }
}

// Sets the master to unity gain, centre pan, unmuted and without inserts, and drops every
// automation lane whose target id is empty.
void neutraliseMaster(Song& song)
{
    song.masterGain = 1.0f;
    song.masterPan = 0.0f;
    song.masterMute = false;
    song.masterEffects.clear();
    std::erase_if(song.automationLanes, [](const AutomationLane& lane) { return lane.targetId.empty(); });
}

// A frozen instrument sounds through its rendered audio track, never through its source.
void playFrozenTracksAsAudio(Song& song, const MidiBouncePlan& plan)
{
    // Maps each frozen source track id to its rendered audio track id.
    std::map<std::string, std::string> audioOf;
    for (const auto& link : song.frozenTracks)
        audioOf[link.sourceTrackId] = link.audioTrackId;
    // The recorded release tail is restored only when the plan runs to the arrangement's end, and
    // only on an audio track holding exactly one clip; a shorter range leaves the clip's tail
    // value as it is.
    if (plan.endTick == arrangementEndTick(song))
        for (const auto& link : song.frozenTracks)
            if (auto* audio = song.findTrack(link.audioTrackId);
                audio != nullptr && audio->audioClips.size() == 1)
                audio->audioClips[0].releaseTailFrames = static_cast<std::int64_t>(link.releaseTailFrames);
    std::erase_if(song.tracks, [&](const Track& track) { return audioOf.contains(track.id); });
    std::erase_if(song.automationLanes,
                  [&](const AutomationLane& lane) { return audioOf.contains(lane.targetId); });
    // Sends from tracks and nodes that pointed at a frozen source now point at its audio track, so
    // routing into the frozen instrument still reaches its sound.
    const auto redirect = [&](std::vector<Send>& sends)
    {
        for (auto& send : sends)
            if (const auto found = audioOf.find(send.targetId); found != audioOf.end())
                send.targetId = found->second;
    };
    for (auto& track : song.tracks)
        redirect(track.sends);
    for (auto& node : song.routingNodes)
        redirect(node.sends);
    // With the sources erased, the frozen links would name missing tracks, so they are dropped.
    song.frozenTracks.clear();
}

void removeSidechainSends(Song& song)
{
    const auto sidechain = [](const Send& send) { return send.sidechain; };
    for (auto& track : song.tracks)
        std::erase_if(track.sends, sidechain);
    for (auto& node : song.routingNodes)
        std::erase_if(node.sends, sidechain);
}

// Without source effects every track plays dry: no inserts anywhere, and in a track stem no
// buses or returns except the kit mixes that carry split drum kits.
void removeSourceEffects(Song& song, bool trackStem)
{
    // Every track loses its inserts. In a track stem each track also loses its sends, loses its
    // output target unless sharedKit or kitMixRouted is set, and loses its sampler zone and pad
    // outputs unless sharedKit is set.
    for (auto& track : song.tracks)
    {
        track.effects.clear();
        if (!trackStem)
            continue;
        if (!track.sharedKit && !track.kitMixRouted)
            track.outputTarget.clear();
        track.sends.clear();
        if (track.sampler.has_value() && !track.sharedKit)
        {
            track.sampler->zone.output.clear();
            for (auto& pad : track.sampler->pads)
                pad.zone.output.clear();
        }
    }
    for (auto& node : song.routingNodes)
        node.effects.clear();
    // A track stem keeps only the routing nodes that appear as kit mix channels.
    if (trackStem)
    {
        std::vector<std::string> kitMixes;
        for (const auto& entry : song.kitMixChannels)
            kitMixes.push_back(entry.second);
        std::erase_if(song.routingNodes, [&](const RoutingNode& node)
                      { return std::find(kitMixes.begin(), kitMixes.end(), node.id) == kitMixes.end(); });
    }
    // Surviving nodes in either kind of stem lose their outputs and sends; the final pass then
    // removes any sidechain sends still left on tracks, which in a node stem keep their other
    // sends.
    for (auto& node : song.routingNodes)
    {
        node.outputTarget.clear();
        node.sends.clear();
    }
    removeSidechainSends(song);
}

// Returns leave a track stem. The removal is the document's own, which refuses to reroute a
// locked track; locks guard the user's edits and mean nothing in a render-only song, so they are
// lifted around it.
void removeReturns(Song& song)
{
    // Each lock is saved by position and restored by the same position after the removals.
    std::vector<bool> locked;
    locked.reserve(song.tracks.size());
    for (auto& track : song.tracks)
    {
        locked.push_back(track.locked);
        track.locked = false;
    }
    // Ids of type 1 nodes are gathered first, so the removals do not change the vector being
    // walked.
    std::vector<std::string> returns;
    for (const auto& node : song.routingNodes)
        if (node.type == 1)
            returns.push_back(node.id);
    for (const auto& id : returns)
        removeRoutingNode(song, id);
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        song.tracks[i].locked = locked[i];
}

} // namespace

MidiBounceStemSong buildBounceStemSong(const MidiBouncePlan& plan, std::uint64_t stemIndex,
                                       const AudioRenderControl& control, bool renderDetectorAudio)
{
    plan.validate();
    if (stemIndex >= plan.stems.size())
        throw std::runtime_error("The requested bounce stem does not exist.");
    // The working copy is the source-local song when the plan has an arrangement song, and a copy
    // of the plan's song otherwise.
    auto working = plan.arrangementSong != nullptr ? sourceLocalBounceSong(plan) : *plan.song;
    const auto regionItems = selectedMidiRegionItems(plan);
    const auto& stem = plan.stems[stemIndex];

    // Kit part notes are trimmed before the kit mix is built, so only the selected hits reach it.
    keepSelectedKitPartNotes(working, stem, regionItems);
    working = withSharedKitMix(working);
    const bool trackStem = !stem.trackIds.empty();
    // A node stem captures its nodes in place of the master, so the master is neutralised there,
    // as well as when master processing is off.
    if (!plan.includeMasterProcessing || !stem.nodeIds.empty())
        neutraliseMaster(working);
    // Without source effects, the master inserts are dropped even when master processing stays on.
    if (!plan.includeSourceEffects)
        working.masterEffects.clear();
    // Exactly one of track ids and node ids must be filled; a stem with both empty or both filled
    // is refused.
    if (stem.trackIds.empty() == stem.nodeIds.empty())
        throw std::runtime_error("Choose tracks or routing nodes for one stem.");
    // The lookup's result is discarded; each captured node id is looked up in the working song
    // only for the check itself.
    for (const auto& id : stem.nodeIds)
        static_cast<void>(findBounceRoutingNode(working, id));
    // Frozen sources are swapped for their audio tracks before any routing is cut, so the
    // redirected sends are then handled like any other send.
    playFrozenTracksAsAudio(working, plan);
    // Removing source effects already strips every bus and return from a track stem except the kit
    // mixes, so returns need separate removal only when effects stay.
    if (!plan.includeSourceEffects)
        removeSourceEffects(working, trackStem);
    else if (!plan.includeSharedReturns && trackStem)
        removeReturns(working);
    if (!plan.keepSidechainDetectors)
        removeSidechainSends(working);

    // The graph is built after every removal, so the source sets follow the stripped routing.
    const auto graph = buildRoutingGraph(working);
    auto sources = stemSources(working, graph, stem);
    checkPartialDetectorSources(plan, graph, regionItems, sources);
    keepWholeKits(working, sources);

    MidiBounceStemSong result;
    result.song = working;
    result.song.tracks.clear();
    result.song.frozenTracks.clear();
    // The solo flag is taken over all working tracks before any are dropped, so a solo on a track
    // outside the stem still counts.
    const StemTrackContext context { plan,
                                     working,
                                     sources,
                                     regionItems,
                                     control,
                                     renderDetectorAudio,
                                     std::any_of(working.tracks.begin(), working.tracks.end(),
                                                 [](const Track& track) { return track.solo; }) };
    // Tracks are re-added in working order, and only those in the kept set.
    for (const auto& track : working.tracks)
    {
        if (!sources.kept.contains(track.id))
            continue;
        auto& kept = result.song.tracks.emplace_back(track);
        adjustStemTrack(kept, context);
    }

    auto& song = result.song;
    std::erase_if(song.routingNodes,
                  [&](const RoutingNode& node) { return !sources.kept.contains(node.id); });
    // In a track stem, kept nodes outside the stem's own path are listed as routing targets.
    if (trackStem)
        for (const auto& node : song.routingNodes)
            if (!sources.ownPath.contains(node.id))
                result.routing.routingTargets.push_back(node.id);
    // Kit mix entries survive only when their owner track is kept.
    std::erase_if(song.kitMixChannels,
                  [&](const auto& entry) { return !sources.kept.contains(entry.first); });
    pruneStemRouting(song, sources.kept);
    result.routing.captureNodes = stem.nodeIds;
    return result;
}

} // namespace quillvane
