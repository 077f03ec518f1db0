/*
 * Builders shared by the audio delivery tests. They make small songs with tracks, routing nodes,
 * sidechain sends and compressors, plans cut to a few frames, and a constant render for each stem.
 * Each builder returns a plain value that a test may change before use.
 */
#pragma once

#include "delivery/audio/BounceStemRender.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BouncePlanFixtures.h"
#include "document/model/Song.h"
#include "support/InstalledSongRulesScope.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{

// The application's song rules for the life of a test.
using SongRulesScope = InstalledSongRulesScope;

// A plan of the first `frames` frames of `song` at `rate`, one stem per track id given.
inline MidiBouncePlan shortPlan(const Song& song, std::vector<std::string> trackIds,
                                std::uint64_t frames = 1000, double rate = 48000.0)
{
    // The plan starts from the whole-song plan for the first id, so trackIds must not be empty;
    // its stems are then replaced.
    MidiBouncePlan plan = wholeSongPlan(song, trackIds.front(), rate);
    plan.stems.clear();
    for (auto& id : trackIds)
        plan.stems.push_back({ "Stem " + id, { std::move(id) }, {} });
    // 1000 frames at 48000 Hz end at about 0.0208 seconds; the end tick follows from the song's
    // tempo map.
    plan.endSeconds = static_cast<double>(frames) / rate;
    plan.endTick = song.tickAtSeconds(plan.endSeconds);
    // Frame counts are derived after the end is set, so they match the shortened range.
    computeBounceFrames(plan);
    return plan;
}

inline std::shared_ptr<const MidiBouncePlan> sharedPlan(MidiBouncePlan plan)
{
    return std::make_shared<const MidiBouncePlan>(std::move(plan));
}

// What the delivery self-checks render in place of the engine: 0.05 left, -0.025 right.
inline MidiBounceResult constantStem(const MidiBouncePlan& plan, std::uint64_t stemIndex)
{
    MidiBounceResult result;
    // at() throws when the index is past the last stem.
    const MidiBounceStem& stem = plan.stems.at(stemIndex);
    result.name = stem.name;
    result.trackIds = stem.trackIds;
    result.nodeIds = stem.nodeIds;
    result.startTick = plan.startTick;
    result.audio.sampleRate = plan.sampleRate;
    // Both channels get plan.totalFrames samples, so the result is as long as the plan expects.
    result.audio.left.assign(plan.totalFrames, 0.05f);
    result.audio.right.assign(plan.totalFrames, -0.025f);
    return result;
}

inline RoutingNode routingNode(std::string id, std::string output = {})
{
    RoutingNode result;
    // id is copied before it is moved into name, so both fields hold it; mixTrack relies on the
    // same order.
    result.id = id;
    result.name = std::move(id);
    result.outputTarget = std::move(output);
    return result;
}

inline Track mixTrack(std::string id, std::string output = {}, std::vector<Send> sends = {})
{
    Track result;
    result.id = id;
    result.name = std::move(id);
    result.outputTarget = std::move(output);
    result.sends = std::move(sends);
    return result;
}

inline Send sidechainSend(std::string id, std::string target)
{
    Send send;
    send.id = std::move(id);
    send.targetId = std::move(target);
    send.sidechain = true;
    return send;
}

inline PluginState compressor(std::string id, bool bypassed = false)
{
    PluginState state;
    state.id = std::move(id);
    state.name = "Compressor";
    state.bypassed = bypassed;
    return state;
}

inline Song mixSong(std::vector<Track> tracks, std::vector<RoutingNode> nodes)
{
    Song song;
    // A fixed 120 bpm with one default tempo point makes seconds map to ticks linearly.
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = 4;
    song.tracks = std::move(tracks);
    song.routingNodes = std::move(nodes);
    return song;
}

} // namespace quillvane::tests
