#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <string>

namespace quillvane::bench
{

// `trackCount` MIDI tracks "track0", "track1" ... on the built-in role voices, 400 bars at
// 120 bpm, sharing `notes` notes (every fifth at probability 0.5, every ninth ratcheted three
// times) and `controllers` controller events, each spread evenly over the song. The largest song
// streaming accepts holds 200,000 notes and 400,000 controllers.
inline Song streamingSong(int trackCount, int notes, int controllers)
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 400;
    const std::int64_t end = 400LL * 3840;
    for (int t = 0; t < trackCount; ++t)
    {
        Track track;
        track.id = "track" + std::to_string(t);
        track.name = track.id;
        const int trackNotes = notes / trackCount;
        const int trackControllers = controllers / trackCount;
        for (int n = 0; n < trackNotes; ++n)
        {
            Note note;
            note.start = static_cast<std::int64_t>(n) * (end - 960) / trackNotes;
            note.length = 240;
            note.pitch = 36 + (n * 7 + t) % 60;
            note.velocity = 40 + n % 80;
            note.id = "n" + std::to_string(n);
            note.probability = n % 5 == 0 ? 0.5f : 1.0f;
            note.ratchets = n % 9 == 0 ? 3 : 1;
            track.notes.push_back(note);
        }
        for (int c = 0; c < trackControllers; ++c)
            track.controllers.push_back({ static_cast<std::int64_t>(c) * (end - 1) / trackControllers,
                                          1 + c % 8,
                                          c % 128,
                                          {},
                                          "c" + std::to_string(c) });
        song.tracks.push_back(std::move(track));
    }
    return song;
}

} // namespace quillvane::bench
