#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillvane
{

struct Song;

// One stretch of a MIDI track's material: what a bounce renders, what a recording replaces and
// what becomes one pattern when notes kept on a track are turned into clips.
struct MidiRegion
{
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::string name;
    std::string id;                               // unique within the track
    std::vector<std::uint64_t> noteIndexes;       // into the track's notes
    std::vector<std::uint64_t> controllerIndexes; // into the track's controllers

    bool operator==(const MidiRegion&) const = default;
};

// The regions of a MIDI instrument track, sorted by start and then id, validating the track's
// MIDI on the way (std::runtime_error with the user's text).
//
// A track with clips has one region per clip, holding the events rendered from that clip. A
// track without clips takes its regions from its phrases, then from the region ids its events
// carry, and otherwise from automatic four-bar blocks that follow the song's meter; every event
// must then lie inside the arrangement (a controller may sit on its very end). A pedal release
// without a region id joins the region of its press.
[[nodiscard]] std::vector<MidiRegion> trackMidiRegions(const Song& song, std::int32_t trackIndex);
[[nodiscard]] std::vector<MidiRegion> validateTrackMidi(const Song& song, std::int32_t trackIndex);

// "region-<counter>", moving the counter past ids already in use; the id joins the used ones.
[[nodiscard]] std::string makeRegionId(std::unordered_set<std::string>& idsInUse, std::uint64_t& counter);

} // namespace quillvane
