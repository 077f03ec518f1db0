#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane::tests
{

// `audioTracks` Audio tracks "a0", "a1" ... ("Audio 0" ...) and, below 64 of them, a MIDI track
// "keys"; `bars` bars at 120 bpm.
inline Song audioTrackSong(int audioTracks, std::int32_t bars)
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = bars;
    for (int index = 0; index < audioTracks; ++index)
    {
        Track track;
        track.id = "a" + std::to_string(index);
        track.name = "Audio " + std::to_string(index);
        track.trackKind = 1;
        song.tracks.push_back(track);
    }
    if (audioTracks < 64)
    {
        Track keys;
        keys.id = "keys";
        keys.name = "Keys";
        song.tracks.push_back(keys);
    }
    return song;
}

// MIDI tracks on the built-in role voices, one per id and named as it, in node order; `bars` bars
// at 120 bpm.
inline Song instrumentSong(const std::vector<std::string>& ids, std::int32_t bars)
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = bars;
    for (const std::string& id : ids)
    {
        Track track;
        track.id = id;
        track.name = id;
        song.tracks.push_back(track);
    }
    return song;
}

// Two bars at 120 bpm with one empty MIDI track "lead" ("Lead") on the built-in role voices.
inline Song leadTrackSong()
{
    Song song = instrumentSong({ "lead" }, 2);
    song.tracks.front().name = "Lead";
    return song;
}

// The ids "t0" ... "t<count - 1>".
inline std::vector<std::string> numberedIds(int count)
{
    std::vector<std::string> ids;
    for (int index = 0; index < count; ++index)
        ids.push_back("t" + std::to_string(index));
    return ids;
}

} // namespace quillvane::tests
