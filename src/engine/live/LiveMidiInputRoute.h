#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

// One track's live MIDI input.
struct LiveMidiInputRoute
{
    std::string trackId;
    // Identifier of the hardware input; empty = no hardware (Live Keys still reach a `live` route).
    std::string deviceId;
    // 0 = all channels, 1-16 = only that channel.
    std::int32_t channel = 0;
    // The route's session owns its track's live input; controller-type messages are delivered
    // once per instrument among owning routes.
    bool ownsInput = false;
    // The route receives Live Keys notes.
    bool live = false;

    friend bool operator==(const LiveMidiInputRoute&, const LiveMidiInputRoute&) = default;
};

// What one route's hardware input has done.
struct MidiInputActivity
{
    std::string trackId;
    bool deviceOpen = false;
    // Hardware channel messages that passed the route's channel filter.
    std::uint64_t eventCount = 0;
    std::int32_t lastNote = -1;
    std::int32_t lastVelocity = 0;
};

// A MIDI input device as the system lists it, UTF-8.
struct MidiInputDevice
{
    std::string name;
    std::string identifier;

    friend bool operator==(const MidiInputDevice&, const MidiInputDevice&) = default;
};

} // namespace quillvane
