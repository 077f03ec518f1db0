#pragma once

#include "document/model/Song.h"
#include "document/model/Track.h"

#include <string>
#include <vector>

namespace quillvane
{

// The song as the engine plays it: shared kits split into their mix channels and the master made
// an explicit routing node that every empty target names. Engine-only, never saved; a song
// prepared before (its engine master id set) is copied as it is.
[[nodiscard]] Song makeEngineSong(const Song& song);

// The id the master takes in the engine song: "__quillvane_master__", with "_" appended while a
// track or routing node of the song already has it.
[[nodiscard]] std::string engineMasterId(const Song& song);

// One graph node's record: the song's tracks in order, then one per routing node (buses and
// returns, the kit-mix channels, the master last).
struct GraphTrack
{
    Track track;
    bool fromRoutingNode = false;
    bool constantPowerPan = false;
};

[[nodiscard]] std::vector<GraphTrack> makeGraphTracks(const Song& engineSong);

} // namespace quillvane
