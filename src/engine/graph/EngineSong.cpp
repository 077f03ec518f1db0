/*
 * Turns a song into the one the engine plays and flattens it into graph records. makeEngineSong
 * splits shared kits with withSharedKitMix and appends a master routing node. It then points every
 * empty track output, send target, routing-node output and automation target at that master. The
 * master's id goes into engineRoutingText, and a song that already has that text is returned
 * unchanged. engineMasterId picks an id no track or routing node uses. makeGraphTracks then lists
 * the song's tracks first and turns each routing node into a track record after them.
 */
#include "engine/graph/EngineSong.h"

#include "document/mixer/SharedKitMix.h"

#include <algorithm>

namespace quillvane
{

std::string engineMasterId(const Song& song)
{
    std::string id = "__quillvane_master__";
    const auto taken = [&song](const std::string& candidate)
    {
        return std::any_of(song.tracks.begin(), song.tracks.end(),
                           [&](const Track& track) { return track.id == candidate; }) ||
               std::any_of(song.routingNodes.begin(), song.routingNodes.end(),
                           [&](const RoutingNode& node) { return node.id == candidate; });
    };
    // Underscores are appended until the id is free, so one clash with an existing id gives
    // "__quillvane_master___".
    while (taken(id))
        id += '_';
    return id;
}

Song makeEngineSong(const Song& song)
{
    // A prepared song is returned as it is, because preparing it again would append a second
    // master node.
    if (!song.engineRoutingText.empty())
        return song;

    Song engineSong = withSharedKitMix(song);
    const std::string masterId = engineMasterId(engineSong);
    const auto aimAtMaster = [&masterId](std::string& target)
    {
        if (target.empty())
            target = masterId;
    };
    const auto aimSends = [&aimAtMaster](std::vector<Send>& sends)
    {
        for (auto& send : sends)
            aimAtMaster(send.targetId);
    };
    for (auto& track : engineSong.tracks)
    {
        aimAtMaster(track.outputTarget);
        aimSends(track.sends);
    }
    for (auto& node : engineSong.routingNodes)
    {
        aimAtMaster(node.outputTarget);
        aimSends(node.sends);
    }
    for (auto& lane : engineSong.automationLanes)
        aimAtMaster(lane.targetId);

    RoutingNode master;
    master.id = masterId;
    master.name = "Master";
    master.type = 0;
    master.gain = engineSong.masterGain;
    master.pan = engineSong.masterPan;
    master.mute = engineSong.masterMute;
    master.effects = engineSong.masterEffects;
    engineSong.routingNodes.push_back(std::move(master));
    // The stored master id is both the mark checked above and how buildGraph tells the master node
    // apart for its tail.
    engineSong.engineRoutingText = masterId;
    return engineSong;
}

std::vector<GraphTrack> makeGraphTracks(const Song& engineSong)
{
    std::vector<GraphTrack> records;
    records.reserve(engineSong.tracks.size() + engineSong.routingNodes.size());
    for (const auto& track : engineSong.tracks)
        records.push_back({ track, false, false });
    for (const auto& node : engineSong.routingNodes)
    {
        GraphTrack record;
        record.track.id = node.id;
        record.track.name = node.name;
        // Kind 1 keeps baseTailOf from giving the record an instrument's 1.5 s release tail.
        record.track.trackKind = 1;
        record.track.gain = node.gain;
        record.track.pan = node.pan;
        record.track.mute = node.mute;
        record.track.solo = node.kitMixSolo;
        record.track.effects = node.effects;
        record.track.sends = node.sends;
        record.track.outputTarget = node.outputTarget;
        record.fromRoutingNode = true;
        // Kit-mix routing nodes pan at constant power; other routing nodes keep the balance law.
        record.constantPowerPan = node.kitMix;
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace quillvane
