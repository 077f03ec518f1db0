/*
 * Works out over the song's routing graph which tracks and nodes one stem needs, and refuses stems
 * whose sidechain detectors would hear a different mix than the stem carries. stemSources fills
 * the sets: the stem tracks with their kit parts, their own downstream path, and everything kept
 * for the render. keepWholeKits later saves that kept set and then widens it to whole kits.
 * checkDetectorBuses and checkPartialDetectorSources throw std::runtime_error when a kept detector
 * would key off a bus or a source that the stem carries only in part. Songs and graph are only
 * read; only the StemSources passed in changes.
 */
#include "delivery/bounce/BounceStemSources.h"

#include "delivery/bounce/BouncePlan.h"
#include "document/mixer/RoutingGraph.h"
#include "document/model/Song.h"

#include <algorithm>
#include <stdexcept>

namespace quillvane
{
namespace
{

bool contains(const StemIdSet& set, const std::string& id)
{
    return set.find(id) != set.end();
}

// Adds the source of every edge that `follows` until nothing changes.
template <typename Follows>
void growUpstream(const RoutingGraph& graph, StemIdSet& set, Follows follows)
{
    // Each pass scans every edge, and a pass that inserts nothing ends the loop, which must happen
    // because the set only grows over a finite set of ids. Starting from {A} with a chain C→B→A,
    // the passes add B, then C, then nothing, or fewer passes if the edge order is favourable.
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& edge : graph.edges)
            if (contains(set, edge.destinationId) && follows(edge) && !contains(set, edge.sourceId))
                grew = set.insert(edge.sourceId).second || grew;
    }
}

void growDownstream(const RoutingGraph& graph, StemIdSet& set)
{
    for (bool grew = true; grew;)
    {
        grew = false;
        // Only ordinary edges with a destination carry the stem onward; sidechain keys never do.
        for (const auto& edge : graph.edges)
            if (!edge.sidechain && !edge.destinationId.empty() && contains(set, edge.sourceId) &&
                !contains(set, edge.destinationId))
                grew = set.insert(edge.destinationId).second || grew;
    }
}

// A bus on the stem's path that keys a detector kept in the stem song is heard both in the stem
// and, through the detector, as a full mix: every track it carries must belong to the stem.
void checkDetectorBuses(const Song& song, const RoutingGraph& graph, const StemSources& sources)
{
    for (const auto& edge : graph.edges)
    {
        // Only sidechain edges are considered whose detector is kept and whose source is a routing
        // node on the stem's own path; sidechains keyed directly by a track are skipped.
        if (!edge.sidechain || !contains(sources.kept, edge.destinationId) ||
            !contains(sources.ownPath, edge.sourceId) || song.findRoutingNode(edge.sourceId) == nullptr)
            continue;
        // Everything feeding that bus through ordinary edges is collected. With bus X fed by stem
        // track A and by another track B, and keying a kept detector, B makes the stem refused.
        StemIdSet feeding { edge.sourceId };
        growUpstream(graph, feeding, [](const RoutingEdge& input) { return !input.sidechain; });
        for (const auto& track : song.tracks)
            if (contains(feeding, track.id) && !contains(sources.stemTracks, track.id))
                throw std::runtime_error(
                    "This bus carries both the selected stem and a different full-mix sidechain detector. "
                    "Capture the bus, export the complete mix, or use a dedicated detector bus.");
    }
}

bool containsClip(const std::vector<ClipRef>& clips, const std::string& trackId, const std::string& clipId)
{
    return std::any_of(clips.begin(), clips.end(),
                       [&](const ClipRef& clip) { return clip.trackId == trackId && clip.clipId == clipId; });
}

bool isPartialSource(const MidiBouncePlan& plan, const Track& track,
                     const std::map<std::string, MidiRegionItems>& regionItems)
{
    const auto& notes = plan.selection.notes;
    if (notes.has_value() && notes->trackId == track.id)
    {
        // A note selection on this track is measured against the pattern in the arrangement song
        // when there is one, and in the plan's song otherwise.
        const auto& owner = plan.arrangementSong != nullptr ? *plan.arrangementSong : *plan.song;
        const auto* pattern = owner.findPattern(notes->patternId);
        if (pattern == nullptr)
            throw std::runtime_error("The selected source pattern no longer exists.");
        // The selection is partial unless the whole pattern is chosen or the index count equals
        // the pattern's note count; with 8 notes and 5 indices it is partial.
        return !notes->wholePattern && notes->noteIndices.size() != pattern->notes.size();
    }
    // A kind 0 track is partial when its region items keep a different number of notes or
    // controllers than it holds; with no region items it counts as whole.
    if (track.trackKind == 0)
    {
        const auto items = regionItems.find(track.id);
        return items != regionItems.end() && (track.notes.size() != items->second.notes.size() ||
                                              track.controllers.size() != items->second.controllers.size());
    }
    // Any other track is partial when one of its audio clips is missing from the selected audio
    // clips: clips a and b with only a selected is partial.
    return std::any_of(track.audioClips.begin(), track.audioClips.end(),
                       [&](const AudioClip& clip)
                       { return !containsClip(plan.selection.audioClips, track.id, clip.id); });
}

} // namespace

StemSources stemSources(const Song& song, const RoutingGraph& graph, const MidiBounceStem& stem)
{
    StemSources sources;
    sources.trackStem = !stem.trackIds.empty();
    // A node stem keeps its nodes and everything upstream through any edge, sidechains included;
    // stemTracks and ownPath stay empty.
    if (!sources.trackStem)
    {
        sources.kept.insert(stem.nodeIds.begin(), stem.nodeIds.end());
        growUpstream(graph, sources.kept, [](const RoutingEdge&) { return true; });
        return sources;
    }

    sources.stemTracks.insert(stem.trackIds.begin(), stem.trackIds.end());
    // Stem tracks also gain every kit part whose owner the stem names.
    for (const auto& track : song.tracks)
        if (!track.sharedKitOwnerID.empty() && std::find(stem.trackIds.begin(), stem.trackIds.end(),
                                                         track.sharedKitOwnerID) != stem.trackIds.end())
            sources.stemTracks.insert(track.id);
    sources.ownPath = sources.stemTracks;
    growDownstream(graph, sources.ownPath);

    // Tracks that merely share a bus of the path stay out; detector sources and their feeds stay.
    sources.kept = sources.ownPath;
    // Ordinary edges are followed only into nodes off the own path. With A and B feeding bus X in
    // a stem of A, B→X is not followed, so B stays out; a track C keying a detector on X is kept,
    // and so is whatever feeds C.
    growUpstream(graph, sources.kept,
                 [&](const RoutingEdge& edge)
                 { return edge.sidechain || !contains(sources.ownPath, edge.destinationId); });
    checkDetectorBuses(song, graph, sources);
    return sources;
}

void checkPartialDetectorSources(const MidiBouncePlan& plan, const RoutingGraph& graph,
                                 const std::map<std::string, MidiRegionItems>& regionItems,
                                 const StemSources& sources)
{
    const bool selects = !plan.selection.empty() || !plan.midiRegions.empty();
    // Nothing is checked unless a track stem comes from a selection or from MIDI regions with
    // sidechains kept and source effects on.
    if (!selects || !sources.trackStem || !plan.keepSidechainDetectors || !plan.includeSourceEffects)
        return;
    // Detector sources are the keys of sidechains into kept nodes, plus everything feeding those
    // keys through any edge.
    StemIdSet detectorSources;
    for (const auto& edge : graph.edges)
        if (edge.sidechain && contains(sources.kept, edge.destinationId))
            detectorSources.insert(edge.sourceId);
    growUpstream(graph, detectorSources, [](const RoutingEdge&) { return true; });

    // Tracks are read from the plan's song, and every stem track that feeds a detector must be
    // whole.
    for (const auto& track : plan.song->tracks)
        if (contains(sources.stemTracks, track.id) && contains(detectorSources, track.id) &&
            isPartialSource(plan, track, regionItems))
            throw std::runtime_error(
                "A partially selected source also supplies a full sidechain detector. Export separate "
                "aligned "
                "stems, select all of that source's clips, use a dedicated detector track, or turn off "
                "sidechains in Advanced.");
}

void keepWholeKits(const Song& song, StemSources& sources)
{
    // The kept set as stemSources left it is saved before any kit is added.
    sources.keptBeforeKits = sources.kept;
    for (const auto& [owner, channel] : song.kitMixChannels)
    {
        const bool partKept =
            std::any_of(song.tracks.begin(), song.tracks.end(),
                        [&](const Track& track)
                        { return track.sharedKitOwnerID == owner && contains(sources.kept, track.id); });
        // A kit is pulled in whole when its owner, its mix channel or any of its parts is kept.
        // Kits are visited in map order, each tested against the set as it has grown so far.
        if (!contains(sources.kept, owner) && !contains(sources.kept, channel) && !partKept)
            continue;
        sources.kept.insert(owner);
        sources.kept.insert(channel);
        for (const auto& track : song.tracks)
            if (track.sharedKitOwnerID == owner)
                sources.kept.insert(track.id);
    }
}

} // namespace quillvane
