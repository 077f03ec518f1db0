/*
 * Gathers the ids of every pattern, track, shared-kit placement, MIDI clip and automation lane in
 * the song into one sorted set, where an id used twice appears once.
 */
#include "recording/support/SongIdentities.h"

#include "document/model/Song.h"

namespace quillvane
{

std::set<std::string> collectSongIdentities(const Song& song)
{
    std::set<std::string> ids;
    for (const auto& pattern : song.patterns)
        ids.insert(pattern.id);
    for (const auto& track : song.tracks)
    {
        ids.insert(track.id);
        for (const auto& placement : track.sharedKitSources)
            ids.insert(placement.id);
        for (const auto& clip : track.midiClips)
            ids.insert(clip.id);
    }
    for (const auto& lane : song.automationLanes)
        ids.insert(lane.id);
    return ids;
}

} // namespace quillvane
