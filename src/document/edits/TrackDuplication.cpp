/*
 * Builds the copy that Duplicate Track inserts below its source. requireDuplicableTrack and the
 * serialization check run on the untouched song first. duplicateTrack then works on a copy of the
 * whole song and draws every fresh id from one set that collectSongIds seeds. It keeps one
 * old-to-new map per id family, so references inside the copied track follow their targets. The
 * edited song is checked again and moved into the caller's only at the end, so a throw at any step
 * leaves the caller's song as it was.
 */
#include "document/edits/TrackDuplication.h"

#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/patterns/NoteSeed.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane
{
namespace
{

// Checked before inserting, so a song that already has 64 tracks is refused and a duplication
// never takes a song past 64.
constexpr std::size_t maxTracks = 64;

// One process-wide counter for every duplicated id, so ids stay unique across threads.
EditIdGenerator<std::uint64_t> duplicateIds;

// Every refusal is a std::invalid_argument carrying the text shown to the user.
[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

// An empty id means no reference, so it never enters the set, and a lookup of an empty id never
// matches anything collected.
void insertId(UsedIdSet& used, const std::string& id)
{
    if (!id.empty())
        used.insert(id);
}

// Serves both live audio clips and the source snapshots of a processing history, which carry the
// same id fields.
template <typename Clip>
void collectAudioIds(UsedIdSet& used, const Clip& clip)
{
    insertId(used, clip.id);
    insertId(used, clip.groupId);
    insertId(used, clip.timingGroupId);
    if (clip.tempoFollow)
    {
        for (const auto& marker : clip.tempoFollow->warpMarkers)
            insertId(used, marker.id);
        for (const auto& marker : clip.tempoFollow->renderedWarpMarkers)
            insertId(used, marker.id);
    }
}

// The maps are shared by every clip of the track, so two clips with one group, timing group or
// warp marker id get one new id. Rendered warp markers use the warp marker map too, so an id found
// in both lists maps to the same new id.
template <typename Clip>
void remapAudioIds(Clip& clip, AudioIdMaps& maps, UsedIdSet& used)
{
    clip.id = mapDuplicateId(used, maps.clips, clip.id, "audio");
    clip.groupId = mapDuplicateId(used, maps.groups, clip.groupId, "group");
    clip.timingGroupId = mapDuplicateId(used, maps.timingGroups, clip.timingGroupId, "timing");
    if (clip.tempoFollow)
    {
        for (auto& marker : clip.tempoFollow->warpMarkers)
            marker.id = mapDuplicateId(used, maps.warpMarkers, marker.id, "warp");
        for (auto& marker : clip.tempoFollow->renderedWarpMarkers)
            marker.id = mapDuplicateId(used, maps.warpMarkers, marker.id, "warp");
    }
}

void collectPluginIds(UsedIdSet& used, const std::vector<PluginState>& slots)
{
    for (const auto& slot : slots)
        insertId(used, slot.id);
}

void collectSendIds(UsedIdSet& used, const std::vector<Send>& sends)
{
    for (const auto& send : sends)
        insertId(used, send.id);
}

} // namespace

// Uses tracks.size() as the not-found mark. A second match refuses the edit as duplicated
// identities, and no match refuses it as a missing track.
std::size_t Song::uniqueTrackIndex(std::string_view trackId) const
{
    std::size_t index = tracks.size();
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        if (tracks[i].id != trackId)
            continue;
        if (index != tracks.size())
            refuse("Track identities are duplicated. Repair the project before duplicating a track.");
        index = i;
    }
    if (index == tracks.size())
        refuse("This track no longer exists. Select a track in the timeline.");
    return index;
}

// The refusals run in order, so a missing or duplicated id is reported before the track limit, and
// every later check can rely on the track having been found.
void Song::requireDuplicableTrack(std::string_view trackId) const
{
    const auto& track = tracks[uniqueTrackIndex(trackId)];
    if (tracks.size() >= maxTracks)
        refuse("The project already has 64 tracks. Remove an unused track before duplicating.");
    if (std::any_of(frozenTracks.begin(), frozenTracks.end(),
                    [&](const FrozenTrackLink& link)
                    { return link.sourceTrackId == trackId || link.audioTrackId == trackId; }))
        refuse("Unfreeze this track before duplicating its instrument and channel strip.");
    if (track.locked)
        refuse("Unlock this track before duplicating it.");
    if (track.sharedKit || !track.sharedKitOwnerID.empty())
        refuse("Restore the original drum kit before duplicating it. Separated drum parts share one "
               "instrument.");

    // A send on any track or routing node that targets this track counts as incoming;
    // duplicateTrack copies only the track's own sends.
    const auto targetsTrack = [&](const std::vector<Send>& sends)
    {
        return std::any_of(sends.begin(), sends.end(),
                           [&](const Send& send) { return send.targetId == trackId; });
    };
    if (std::any_of(tracks.begin(), tracks.end(),
                    [&](const Track& other) { return targetsTrack(other.sends); }) ||
        std::any_of(routingNodes.begin(), routingNodes.end(),
                    [&](const RoutingNode& node) { return targetsTrack(node.sends); }))
        refuse(
            "Disconnect incoming sidechain sends before duplicating this track, then connect the new track "
            "explicitly.");

    // The copy's audio clips get fresh timing group ids, so a timing group this track shares with
    // another track's clips would be split. Empty ids are never collected, so clips without a
    // group never match.
    UsedIdSet timingGroups;
    for (const auto& clip : track.audioClips)
        insertId(timingGroups, clip.timingGroupId);
    if (timingGroups.empty())
        return;
    for (const auto& other : tracks)
    {
        if (other.id == trackId)
            continue;
        for (const auto& clip : other.audioClips)
            if (timingGroups.contains(clip.timingGroupId))
                refuse(
                    "Unlink this track's audio timing group before duplicating it. Its timing is linked to "
                    "another track.");
    }
}

std::string duplicateTrack(Song& song, std::string_view trackId)
{
    // Both checks run on the caller's song before anything is copied; the second throws whatever
    // the project save check throws.
    song.requireDuplicableTrack(trackId);
    songRules()->validateProjectSerialization(song);
    const auto index = song.uniqueTrackIndex(trackId);

    // All additions go into `edited`. `song` is still read for the source track, its patterns and
    // its lanes, and it is replaced only after the final check.
    Song edited = song;
    // One set serves the whole duplication, and every fresh id joins it, so ids made for different
    // families never collide with each other or with the song.
    auto used = collectSongIds(song);
    const Track& source = song.tracks[index];
    Track copy = source;

    copy.id = makeDuplicateId(used, "track");
    copy.name = duplicateTrackName(song, source);
    // The copy starts its own revision count, as copied patterns and lanes do below.
    copy.revision = 0;

    // The instrument and effects share one map, which the automation step later reads to repoint
    // plugin slot ids.
    DuplicateIdMap plugins;
    if (copy.instrument)
        copy.instrument->id = mapDuplicateId(used, plugins, copy.instrument->id, "plugin");
    for (auto& effect : copy.effects)
        effect.id = mapDuplicateId(used, plugins, effect.id, "plugin");

    // Kept for the automation step, which repoints send-level lanes.
    DuplicateIdMap sends;
    for (auto& send : copy.sends)
        send.id = mapDuplicateId(used, sends, send.id, "send");

    // Clips that placed one pattern together go on placing one shared private copy of it.
    DuplicateIdMap patterns;
    DuplicateIdMap clips;
    for (auto& clip : copy.midiClips)
    {
        const auto* pattern = song.findPattern(clip.patternId);
        if (pattern == nullptr)
            refuse("A MIDI pattern is missing. The track was not duplicated.");
        // Read before mapDuplicateId adds the pattern to the map. For example, two clips placing
        // pattern P make one new pattern id and push one copy of P; the second clip only reuses
        // that id.
        const bool firstPlacement = !patterns.contains(clip.patternId);
        auto patternId = mapDuplicateId(used, patterns, clip.patternId, "pattern");
        if (firstPlacement)
        {
            auto patternCopy = *pattern;
            patternCopy.id = patternId;
            patternCopy.revision = 0;
            edited.patterns.push_back(std::move(patternCopy));
        }
        // The seed origin keeps the copy's note seeds, and so its chance decisions, equal to
        // the source track's.
        if (clip.originTrackId.empty())
        {
            // An origin that is already set is kept, so a copy of a copy still points at the first
            // track and clip.
            clip.originTrackId = source.id;
            clip.originClipId = clip.id;
        }
        clip.patternId = std::move(patternId);
        clip.id = mapDuplicateId(used, clips, clip.id, "clip");
    }

    // Notes and controllers get fresh ids here only when the track places no MIDI clips.
    if (copy.midiClips.empty())
    {
        // Notes recorded straight onto the track store their derived seed before their id
        // changes, so the copy keeps the source's chance decisions.
        for (std::size_t n = 0; n < copy.notes.size(); ++n)
        {
            // The seed comes from source.notes[n], which sits at the same index because copy was
            // made from source.
            copy.notes[n].variationSeed = noteSeed(song, source, source.notes[n]);
            copy.notes[n].id = makeDuplicateId(used, "note");
        }
        for (auto& controller : copy.controllers)
            controller.id = makeDuplicateId(used, "controller");
    }

    // Region ids go through the clip map, so a note, controller or phrase rendered from a clip
    // points at that clip's new id. A region id that no clip had still gets one fresh id, shared
    // by everything that named it.
    for (auto& note : copy.notes)
        note.regionId = mapDuplicateId(used, clips, note.regionId, "clip");
    for (auto& controller : copy.controllers)
        controller.regionId = mapDuplicateId(used, clips, controller.regionId, "clip");
    for (auto& phrase : copy.phrases)
        phrase.regionId = mapDuplicateId(used, clips, phrase.regionId, "clip");

    AudioIdMaps audio;
    // Clips, their histories and all snapshots share `audio`, so group links among the copy's
    // clips survive.
    for (auto& clip : copy.audioClips)
        remapAudioClipIds(clip, audio, used);

    // Each lane that drives the source track is copied with fresh lane and point ids and
    // retargeted to the copy.
    for (const auto& lane : song.automationLanes)
    {
        if (lane.targetId != source.id)
            continue;
        auto laneCopy = lane;
        laneCopy.id = makeDuplicateId(used, "automation");
        laneCopy.targetId = copy.id;
        laneCopy.revision = 0;
        // Slot and send ids that are not in the maps are left as they were.
        if (const auto plugin = plugins.find(laneCopy.pluginSlotId); plugin != plugins.end())
            laneCopy.pluginSlotId = plugin->second;
        // Only send-level lanes name a send in parameterId; other lanes keep theirs.
        if (laneCopy.target == AutomationTarget::sendLevel)
            if (const auto send = sends.find(laneCopy.parameterId); send != sends.end())
                laneCopy.parameterId = send->second;
        for (auto& point : laneCopy.points)
            point.id = makeDuplicateId(used, "point");
        edited.automationLanes.push_back(std::move(laneCopy));
    }

    // Read before the move below empties copy.
    auto newId = copy.id;
    edited.tracks.insert(edited.tracks.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(copy));
    // Checks the finished song before it replaces the caller's.
    songRules()->validateProjectSerialization(edited);
    song = std::move(edited);
    return newId;
}

std::string duplicateTrackName(const Song& song, const Track& track)
{
    // For example, if "Bass copy" is taken, a track named "Bass" gets "Bass copy 2"; an unnamed
    // track gets "Track copy".
    const std::string base = track.name.empty() ? std::string("Track") : track.name;
    const auto taken = [&](const std::string& name)
    {
        return std::any_of(song.tracks.begin(), song.tracks.end(),
                           [&](const Track& t) { return t.name == name; });
    };
    auto candidate = base + " copy";
    // Counting starts at 2 because the plain " copy" is the first try.
    for (std::uint64_t n = 2; taken(candidate); ++n)
        candidate = base + " copy " + std::to_string(n);
    return candidate;
}

// Gathers the ids of tracks, plug-in slots, sends, clips, notes, controllers, phrase regions,
// audio clips with their histories, routing nodes, master effects, patterns, and automation lanes
// and points, so that a fresh id avoids all of them.
UsedIdSet collectSongIds(const Song& song)
{
    UsedIdSet used;
    for (const auto& track : song.tracks)
    {
        insertId(used, track.id);
        if (track.instrument)
            insertId(used, track.instrument->id);
        collectPluginIds(used, track.effects);
        collectSendIds(used, track.sends);
        for (const auto& clip : track.midiClips)
            insertId(used, clip.id);
        for (const auto& placement : track.sharedKitSources)
            insertId(used, placement.id);
        for (const auto& note : track.notes)
        {
            insertId(used, note.regionId);
            insertId(used, note.id);
        }
        for (const auto& controller : track.controllers)
        {
            insertId(used, controller.regionId);
            insertId(used, controller.id);
        }
        for (const auto& phrase : track.phrases)
            insertId(used, phrase.regionId);
        for (const auto& clip : track.audioClips)
        {
            collectAudioIds(used, clip);
            // History snapshots are collected too, since remapAudioClipIds gives them new ids that
            // must not clash.
            for (const auto& step : clip.sourceHistory)
                for (const auto& snapshot : step.sourceClips)
                    collectAudioIds(used, snapshot);
        }
    }
    for (const auto& node : song.routingNodes)
    {
        insertId(used, node.id);
        collectPluginIds(used, node.effects);
        collectSendIds(used, node.sends);
    }
    collectPluginIds(used, song.masterEffects);
    for (const auto& pattern : song.patterns)
    {
        insertId(used, pattern.id);
        for (const auto& note : pattern.notes)
            insertId(used, note.id);
        for (const auto& controller : pattern.controllers)
            insertId(used, controller.id);
    }
    for (const auto& lane : song.automationLanes)
    {
        insertId(used, lane.id);
        for (const auto& point : lane.points)
            insertId(used, point.id);
    }
    return used;
}

std::string makeDuplicateId(UsedIdSet& used, std::string_view word)
{
    std::string prefixed = "duplicate-";
    prefixed.append(word);
    for (;;)
    {
        // Repeats until the generator yields an id not already in the set; a successful insert
        // both checks the id and records it.
        auto id = duplicateIds.make(prefixed);
        if (used.insert(id).second)
            return id;
    }
}

std::string mapDuplicateId(UsedIdSet& used, DuplicateIdMap& map, const std::string& oldId,
                           std::string_view word)
{
    if (oldId.empty())
        return {};
    // A repeated old id returns the id it was first given, which keeps references within the copy
    // together.
    if (const auto found = map.find(oldId); found != map.end())
        return found->second;
    auto id = makeDuplicateId(used, word);
    map.emplace(oldId, id);
    return id;
}

void remapAudioClipIds(AudioClip& clip, AudioIdMaps& maps, UsedIdSet& used)
{
    remapAudioIds(clip, maps, used);
    // Snapshots use the same maps as the live clip, so an id shared between a clip and its history
    // maps to one new id.
    for (auto& step : clip.sourceHistory)
        for (auto& snapshot : step.sourceClips)
            remapSourceClipIds(snapshot, maps, used);
}

void remapSourceClipIds(AudioSourceClip& clip, AudioIdMaps& maps, UsedIdSet& used)
{
    remapAudioIds(clip, maps, used);
}

} // namespace quillvane
