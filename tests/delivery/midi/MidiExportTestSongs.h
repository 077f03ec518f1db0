/*
 * Builds minimal notes, MIDI and audio tracks, and songs for the MIDI export tests, setting only
 * the fields those tests rely on.
 */
#pragma once

#include "document/model/Song.h"

#include <string>
#include <vector>

namespace quillvane::test
{

// Velocity defaults to 100, which the mido listing expects for the drum notes.
inline Note exportNote(std::int64_t start, std::int64_t length, std::int32_t pitch,
                       std::int32_t velocity = 100)
{
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    note.velocity = velocity;
    return note;
}

// The id is set to the name, which the manifest tests search for as "id".
inline Track midiTrack(const std::string& name, std::int32_t channel, std::vector<Note> notes = {})
{
    Track track;
    track.id = name;
    track.name = name;
    track.midiChannel = channel;
    track.program = 0;
    track.notes = std::move(notes);
    return track;
}

// trackKind 1 marks the track as audio; it gets no channel, program or notes.
inline Track exportAudioTrack(const std::string& name)
{
    Track track;
    track.id = name;
    track.name = name;
    track.trackKind = 1;
    return track;
}

// A song of `bars` 4/4 bars at 120 BPM in A natural minor.
inline Song exportSong(std::vector<Track> tracks, std::int32_t bars = 8)
{
    Song song;
    song.title = "Song";
    song.arrangementBars = bars;
    song.tracks = std::move(tracks);
    return song;
}

} // namespace quillvane::test
