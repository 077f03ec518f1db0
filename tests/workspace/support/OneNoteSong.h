#pragma once

// The small song the delivery tests render: fixed 120 BPM (a bar is two seconds), the first track
// playing a one-bar pattern that holds a single quarter-note middle C.

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{

struct TrackNaming
{
    std::string id;
    std::string name;
};

inline Song oneNoteSong(std::int32_t bars, const std::vector<TrackNaming>& tracks, std::int64_t clipStart = 0)
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = bars;
    for (const auto& naming : tracks)
    {
        Track track;
        track.id = naming.id;
        track.name = naming.name;
        song.tracks.push_back(std::move(track));
    }
    MidiPattern pattern;
    pattern.id = "pattern-1";
    pattern.length = 3'840;
    Note note;
    note.id = "note-1";
    note.start = 0;
    note.length = 960;
    note.pitch = 60;
    pattern.notes.push_back(note);
    song.patterns.push_back(pattern);
    MidiClip clip;
    clip.id = "clip-1";
    clip.patternId = pattern.id;
    clip.start = clipStart;
    clip.length = 3'840;
    song.tracks.at(0).midiClips.push_back(clip);
    expandPatternPlacements(song);
    return song;
}

} // namespace quillvane::tests
