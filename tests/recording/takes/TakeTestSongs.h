#pragma once

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "recording/capture/CapturedMidi.h"

#include "document/support/MixerTestSongs.h"
#include "document/support/PatternTestSongs.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::testing
{

// Ten 4/4 bars at 120 BPM.
inline constexpr std::int64_t takeSongEnd = 38'400;
inline constexpr std::int64_t takeBar = 3'840;

// An instrument slot the project check accepts.
inline PluginState takeInstrument(std::string id)
{
    auto slot = tests::pluginSlot(std::move(id), true);
    slot.description = "<PLUGIN name=\"Poly Synth\"/>";
    return slot;
}

// test::splitKitSong with a Drum Synth the project check accepts, rendered.
inline Song takeKitSong()
{
    Song song = test::splitKitSong();
    song.tempos = { TempoPoint {} };
    song.tracks[0].instrument->description = "<PLUGIN name=\"Drum Synth\"/>";
    expandPatternPlacements(song);
    return song;
}

// The song takes are recorded into: the empty MIDI instrument track "lead" (the armed one) plays
// into the bus "group" and sends to the return "verb"; "group" sends on to the bus "far"; the
// track "keys" plays the pattern "keys-pattern" (one note, 0 to 960) from its clip in bar 1
// into the unrelated bus "other". Its performance is rendered.
inline Song takeSong()
{
    Song song;
    song.explicitEndTick = takeSongEnd;
    song.tempos = { TempoPoint {} };
    song.routingNodes = { tests::routingNode("group"), tests::routingNode("verb", 1),
                          tests::routingNode("far"), tests::routingNode("other") };
    song.routingNodes[0].sends = { tests::makeSend("group-send", "far") };

    Track lead = test::midiTrack("lead");
    lead.name = "Lead";
    lead.instrument = takeInstrument("lead-synth");
    lead.outputTarget = "group";
    lead.sends = { tests::makeSend("lead-send", "verb") };
    song.tracks.push_back(lead);

    auto keysPattern = test::makePattern("keys-pattern", takeBar);
    keysPattern.notes = { test::patternNote(0, 960, 60, "keys-note") };
    song.patterns.push_back(keysPattern);
    Track keys = test::midiTrack("keys");
    keys.instrument = takeInstrument("keys-synth");
    keys.outputTarget = "other";
    keys.midiClips.push_back(test::makeClip("keys-clip", "keys-pattern", 0, takeBar));
    song.tracks.push_back(keys);

    expandPatternPlacements(song);
    return song;
}

inline Note takeNote(std::int64_t start, std::int64_t length, std::int32_t pitch = 60)
{
    return test::patternNote(start, length, pitch);
}

inline ControllerEvent takeController(std::int64_t tick, std::int32_t controller, std::int32_t value)
{
    return test::controllerEvent(tick, controller, value);
}

// A raw 14-bit bend as captured.
inline AutomationPoint takeBend(std::int64_t tick, double raw)
{
    return tests::point(tick, raw);
}

inline CapturedMidi notesTake(std::initializer_list<Note> notes)
{
    return CapturedMidi { notes, {}, {} };
}

inline Track& trackWithId(Song& song, const std::string& id)
{
    return *song.findTrack(id);
}

} // namespace quillvane::testing
