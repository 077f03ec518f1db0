#pragma once

#include "document/model/Song.h"

#include <string>

namespace quillvane::test
{

// A song whose tracks are named "t1" ... "tN" (ids and names alike).
inline Song songWithTracks(int count)
{
    Song song;
    for (int index = 1; index <= count; ++index)
    {
        Track track;
        track.id = "t" + std::to_string(index);
        track.name = track.id;
        song.tracks.push_back(track);
    }
    return song;
}

} // namespace quillvane::test
