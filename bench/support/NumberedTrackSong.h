#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <string>

namespace quillvane::bench
{

// `tracks` tracks "t0", "t1" ... of one kind (0 MIDI on the built-in role voices, 1 Audio), each
// named as its id; `bars` bars at 120 bpm.
inline Song numberedTrackSong(int tracks, std::int32_t trackKind, std::int32_t bars)
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = bars;
    for (int index = 0; index < tracks; ++index)
    {
        Track track;
        track.id = "t" + std::to_string(index);
        track.name = track.id;
        track.trackKind = trackKind;
        song.tracks.push_back(track);
    }
    return song;
}

} // namespace quillvane::bench
