/*
 * Builds one large song in memory: a single four-bar pattern that 128 clips per track place end to
 * end, then on each track a fixed spread of notes and controller events tied to those clips. Every
 * start is derived from its index with modular arithmetic, so each call yields the same song and
 * no event runs past the last bar.
 */
#pragma once

#include "document/model/Song.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillvane::bench
{

// A large song: 32 tracks holding 1,000,000 performance events (notes with identities and clip
// identities, and controller events), patterns placed by clips, and plug-in states of which four
// hold `heavyStateBytes` each (the other slots 256 bytes). The song passes the project check.
inline constexpr int eventTrackCount = 32;
// 1,000,000 / 32 gives 31,250 events per track, a tenth of which become controller events.
inline constexpr int eventsPerTrack = 1'000'000 / eventTrackCount;
inline constexpr std::int64_t eventSongBar = 3840;
inline constexpr std::int32_t eventSongBars = 512;

inline PluginState benchPlugin(const std::string& id, bool instrument, std::size_t stateBytes)
{
    PluginState slot;
    slot.id = id;
    slot.name = "Plug-in " + id;
    slot.format = "VST3";
    slot.identifier = "/usr/lib/vst3/Example.vst3";
    slot.description = "<PLUGIN name=\"Example\" manufacturer=\"Example\" version=\"1.0\"/>";
    // Sizes the state as base64 text of stateBytes bytes would be: 256 bytes round up to 86 groups
    // of three, giving 344 characters.
    slot.state.assign(4 * ((stateBytes + 2) / 3), 'Q');
    slot.instrument = instrument;
    return slot;
}

inline Song largeEventSong(std::size_t heavyStateBytes)
{
    {
        Song s;
        s.arrangementBars = eventSongBars;
        Section section;
        section.id = "section";
        section.bars = eventSongBars;
        s.sections = { section };
        TempoPoint tempo;
        s.tempos = { tempo };
        MidiPattern pattern;
        pattern.id = "pattern";
        pattern.length = 4 * eventSongBar;
        // 64 notes 240 ticks apart fill the pattern's 15,360 ticks exactly.
        for (int n = 0; n < 64; ++n)
        {
            Note note;
            note.start = n * 240;
            note.length = 240;
            note.pitch = 36 + n % 24;
            note.id = "pattern-note-" + std::to_string(n);
            pattern.notes.push_back(note);
        }
        s.patterns = { pattern };
        for (int t = 0; t < eventTrackCount; ++t)
        {
            Track track;
            track.id = "track-" + std::to_string(t);
            track.name = "Track " + std::to_string(t);
            track.instrument = benchPlugin("synth-" + std::to_string(t), true, t < 4 ? heavyStateBytes : 256);
            track.effects = { benchPlugin("eq", false, 256), benchPlugin("comp", false, 256) };
            // 512 / 4 = 128 clips per track, each four bars long, tiling the song from tick 0.
            for (int c = 0; c < eventSongBars / 4; ++c)
            {
                MidiClip clip;
                clip.id = "clip-" + std::to_string(t) + "-" + std::to_string(c);
                clip.patternId = "pattern";
                clip.start = c * 4 * eventSongBar;
                clip.length = 4 * eventSongBar;
                track.midiClips.push_back(clip);
            }
            const int controllers = eventsPerTrack / 10;
            for (int n = 0; n < eventsPerTrack - controllers; ++n)
            {
                Note note;
                // The modulus 1,965,840 is the song's 1,966,080 ticks less one note length, so
                // every 240-tick note ends inside the song; stepping by 61 scatters the starts
                // across it.
                note.start = (static_cast<std::int64_t>(n) * 61) % (eventSongBars * eventSongBar - 240);
                note.length = 240;
                note.pitch = 36 + n % 48;
                note.velocity = 1 + n % 127;
                // The clip under a note is its start divided by four bars: start 1,965,839 gives
                // index 127, the last of the 128 clips.
                note.regionId = track.midiClips[static_cast<std::size_t>(note.start / (4 * eventSongBar))].id;
                note.id = "note-" + std::to_string(n);
                note.variationSeed = static_cast<std::uint32_t>(n * 2654435761u);
                track.notes.push_back(note);
            }
            for (int n = 0; n < controllers; ++n)
            {
                ControllerEvent event;
                event.tick = (static_cast<std::int64_t>(n) * 613) % (eventSongBars * eventSongBar);
                event.controller = 1 + n % 64;
                event.value = n % 128;
                event.id = "cc-" + std::to_string(n);
                track.controllers.push_back(event);
            }
            s.tracks.push_back(std::move(track));
        }
        return s;
    }
}

} // namespace quillvane::bench
