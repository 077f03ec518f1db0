#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

struct MidiPortChannel
{
    std::int32_t port = 0;    // 0-based MIDI port
    std::int32_t channel = 0; // 0-15, the MIDI channel minus one

    bool operator==(const MidiPortChannel&) const = default;
};

// The port and channel of every track of a Song, in track order. `usesPorts` says that
// channels were reassigned across ports (the file then states each track's port).
struct MidiChannelAssignment
{
    std::vector<MidiPortChannel> tracks;
    bool usesPorts = false;

    bool operator==(const MidiChannelAssignment&) const = default;
};

// Always decided over the whole Song, so a one-track export plays on the same port and channel
// as the whole-song export. Every track keeps its own channel on port 0 unless the Song has a
// MIDI pattern, more than 16 MIDI tracks, or two MIDI tracks on one channel; then each MIDI
// track in turn takes its channel on the first port where it is free, else (unless it asked
// for channel 10) the lowest free channel other than 10 there. Channel 10 is never given to a
// track that did not ask for it. The tracks' channels must be 0-15 (std::out_of_range
// otherwise).
[[nodiscard]] MidiChannelAssignment assignMidiChannels(const Song& song);

} // namespace quillvane
