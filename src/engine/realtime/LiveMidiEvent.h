#pragma once

#include <cstdint>

namespace quillvane
{

// One MIDI message as the monitor sessions carry it from an input to an instrument.
enum class LiveMidiEventKind : std::int32_t
{
    noteOn = 0,
    noteOff = 1,
    controller = 2,
    pitchBend = 3,
    polyphonicAftertouch = 4,
    channelPressure = 5,
    programChange = 6,
};

struct LiveMidiEvent
{
    LiveMidiEventKind kind = LiveMidiEventKind::noteOn;
    // The row of the session's held-note state the event belongs to (0-16; 0 when the event is
    // not tied to an input channel).
    std::int32_t sourceChannel = 0;
    std::int32_t channel = 1;
    std::int32_t number = 60;
    std::int32_t value = 90;
    // Device time in seconds at which the event is due; 0 means at once.
    double time = 0.0;
    // Another session already delivered this message to the same instrument: record, don't play.
    bool duplicate = false;
    bool performed = true;

    friend bool operator==(const LiveMidiEvent&, const LiveMidiEvent&) = default;
};

} // namespace quillvane
