/*
 * Builds the pattern-placement stress song: each of 64 tracks gets its own pattern and 200
 * back-to-back four-bar clips placing it. The placements are expanded by expandPatternPlacements
 * before the song is returned, so the song rules it consults must be installed before the call.
 */
#pragma once

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include <cstdint>
#include <string>

namespace quillvane::bench
{

// The largest pattern song the limits allow in practice: 64 tracks, each placing its own
// four-bar pattern (64 notes, 12 controller events) with 200 clips, some looped and
// transposed: 12,800 clips rendering 985,600 performance items. Expanding it asks the installed
// song rules.
inline constexpr int patternTrackCount = 64;
inline constexpr int clipsPerTrack = 200;
inline constexpr std::int64_t fourBars = 15'360;

inline Song largePatternSong()
{
    Song song;
    // 200 clips of four bars give 800 arrangement bars, which the clips fill exactly.
    song.arrangementBars = clipsPerTrack * 4;
    for (int t = 0; t < patternTrackCount; ++t)
    {
        MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(t);
        pattern.name = "Pattern " + std::to_string(t);
        pattern.length = fourBars;
        for (int n = 0; n < 64; ++n)
        {
            Note note;
            note.start = n * 240;
            note.length = 200 + (n % 3) * 100;
            note.pitch = 36 + (n * 5 + t) % 48;
            note.velocity = 64 + n % 50;
            note.id = "note-" + std::to_string(n + 1);
            pattern.notes.push_back(note);
        }
        // Twelve events 1,280 ticks apart: even ones set controller 1 to c * 10 (0 to 100), odd
        // ones switch controller 64 between 127 (c = 1, 5, 9) and 0 (c = 3, 7, 11).
        for (int c = 0; c < 12; ++c)
        {
            ControllerEvent event;
            event.tick = c * 1280;
            event.controller = c % 2 == 0 ? 1 : 64;
            event.value = c % 2 == 0 ? c * 10 : (c % 4 == 1 ? 127 : 0);
            event.id = "cc-" + std::to_string(c + 1);
            pattern.controllers.push_back(event);
        }
        song.patterns.push_back(std::move(pattern));

        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Part " + std::to_string(t);
        track.role = 4;
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = "clip-" + std::to_string(t) + "-" + std::to_string(c);
            clip.patternId = song.patterns.back().id;
            clip.start = c * fourBars;
            clip.length = fourBars;
            // Every fourth clip loops and starts 1,920 ticks into its pattern; transpose cycles
            // through 0, 1, 2.
            clip.loop = c % 4 == 0;
            clip.sourceOffset = c % 4 == 0 ? 1920 : 0;
            clip.transpose = c % 3;
            track.midiClips.push_back(std::move(clip));
        }
        song.tracks.push_back(std::move(track));
    }
    expandPatternPlacements(song);
    return song;
}

} // namespace quillvane::bench
