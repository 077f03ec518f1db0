/*
 * Builders for mixer tests: tracks, routing nodes, sends, automation points and lanes, plug-in
 * slots, and a song that holds instrument tracks. Each builder fills only the fields a mixer test
 * reads and leaves the rest at their defaults. mixerSong is the only builder that assembles
 * others: it calls instrumentTrack for each id. The remaining builders return parts that tests
 * attach to a song themselves.
 */
#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{

// Eight 4/4 bars: ticks 0 to 30,720, ten seconds at 120 BPM are the first five bars.
inline constexpr std::int32_t mixerSongBars = 8;

// The track's only content is one default note whose id is the track id plus "-note", so "t1" gets
// "t1-note".
inline Track instrumentTrack(std::string id)
{
    Track track;
    track.id = id;
    track.name = "Track " + id;
    Note note;
    note.id = id + "-note";
    track.notes.push_back(note);
    return track;
}

// trackKind 1 and no notes, unlike instrumentTrack.
inline Track audioTrack(std::string id)
{
    Track track;
    track.id = id;
    track.name = "Audio " + id;
    track.trackKind = 1;
    return track;
}

// The name repeats the id, and type defaults to 0.
inline RoutingNode routingNode(std::string id, std::int32_t type = 0)
{
    RoutingNode node;
    node.id = id;
    node.name = id;
    node.type = type;
    return node;
}

// The level is fixed at 0.5, so a test can tell a built send from a default one.
inline Send makeSend(std::string id, std::string targetId, bool sidechain = false)
{
    Send send;
    send.id = std::move(id);
    send.targetId = std::move(targetId);
    send.level = 0.5f;
    send.sidechain = sidechain;
    return send;
}

// The braces fill tick, value, curve and id in that order, so the point type's member order must
// match.
inline AutomationPoint point(std::int64_t tick, double value, AutomationCurve curve = AutomationCurve::linear,
                             std::string id = {})
{
    return { tick, value, curve, std::move(id) };
}

inline AutomationLane makeLane(std::string id, std::string targetId, AutomationTarget target,
                               std::vector<AutomationPoint> points = {})
{
    AutomationLane lane;
    lane.id = std::move(id);
    lane.targetId = std::move(targetId);
    lane.target = target;
    lane.points = std::move(points);
    return lane;
}

// The instrument flag picks both the identifier and the instrument field, so the two stay in step.
inline PluginState pluginSlot(std::string id, bool instrument = false)
{
    PluginState slot;
    slot.id = std::move(id);
    slot.name = "Plug-in";
    slot.format = "Quillvane";
    slot.identifier = instrument ? "quillvane.instrument.polysynth" : "quillvane.effect.delay";
    slot.instrument = instrument;
    return slot;
}

// Instrument tracks with the given ids in an eight-bar song.
inline Song mixerSong(std::initializer_list<const char*> trackIds = {})
{
    Song song;
    song.arrangementBars = mixerSongBars;
    for (const auto* id : trackIds)
        song.tracks.push_back(instrumentTrack(id));
    return song;
}

} // namespace quillvane::tests
