#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quillvane::test
{

inline Note patternNote(std::int64_t start, std::int64_t length, std::int32_t pitch, std::string id = {})
{
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    note.id = std::move(id);
    return note;
}

inline ControllerEvent controllerEvent(std::int64_t tick, std::int32_t controller, std::int32_t value,
                                       std::string id = {})
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = controller;
    event.value = value;
    event.id = std::move(id);
    return event;
}

inline MidiPattern makePattern(std::string id, std::int64_t length)
{
    MidiPattern pattern;
    pattern.id = std::move(id);
    pattern.name = pattern.id;
    pattern.length = length;
    return pattern;
}

inline MidiClip makeClip(std::string id, std::string patternId, std::int64_t start, std::int64_t length)
{
    MidiClip clip;
    clip.id = std::move(id);
    clip.patternId = std::move(patternId);
    clip.start = start;
    clip.length = length;
    return clip;
}

inline Track midiTrack(std::string id)
{
    Track track;
    track.id = std::move(id);
    track.name = track.id;
    return track;
}

inline Track audioTrack(std::string id)
{
    auto track = midiTrack(std::move(id));
    track.trackKind = 1;
    return track;
}

// An automation lane of `targetId` (a track or routing node; empty = master) holding `points`.
inline AutomationLane automationLane(std::string id, std::string targetId,
                                     std::vector<AutomationPoint> points)
{
    AutomationLane lane;
    lane.id = std::move(id);
    lane.targetId = std::move(targetId);
    lane.points = std::move(points);
    return lane;
}

// A 16-bar 4/4 song with one MIDI track "t1" and no patterns.
inline Song patternSong(std::int32_t bars = 16)
{
    Song song;
    song.arrangementBars = bars;
    song.tracks.push_back(midiTrack("t1"));
    return song;
}

inline PluginState drumSynth()
{
    PluginState synth;
    synth.id = "builtin-drums";
    synth.name = "Drum Synth";
    synth.format = "Quillvane";
    synth.identifier = "quillvane.instrument.drumsynth";
    synth.instrument = true;
    return synth;
}

// A 16-bar song with a split Drum Synth kit "kit" (its clip "kit-clip" over pattern "drums",
// pitches 36 and 38, kept as the source backup) and its parts "kick" (pad 36) and "snare"
// (pad 38), each placing a one-pitch pattern from tick 0.
inline Song splitKitSong()
{
    Song song;
    song.arrangementBars = 16;
    auto drums = makePattern("drums", 3840);
    drums.notes = { patternNote(0, 240, 36), patternNote(960, 240, 38) };
    auto kicks = makePattern("kick-drums", 3840);
    kicks.notes = { patternNote(0, 240, 36) };
    auto snares = makePattern("snare-drums", 3840);
    snares.notes = { patternNote(960, 240, 38) };
    song.patterns = { drums, kicks, snares };

    auto kit = midiTrack("kit");
    kit.instrument = drumSynth();
    kit.sharedKit = true;
    kit.sharedKitSources.push_back(makeClip("kit-clip", "drums", 0, 3840));
    song.tracks.push_back(kit);
    for (const auto& [id, pad, pattern] :
         { std::tuple { "kick", 36, "kick-drums" }, std::tuple { "snare", 38, "snare-drums" } })
    {
        auto part = midiTrack(id);
        part.sharedKitOwnerID = "kit";
        part.padNote = pad;
        part.outputTarget = "kit";
        auto clip = makeClip(std::string(id) + "-clip", pattern, 0, 3840);
        clip.originTrackId = "kit";
        clip.originClipId = "kit-clip";
        part.midiClips.push_back(clip);
        song.tracks.push_back(part);
    }
    return song;
}

// The text of the std::runtime_error the call throws, or "" when it returns.
inline std::string refusalOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return {};
}

} // namespace quillvane::test
