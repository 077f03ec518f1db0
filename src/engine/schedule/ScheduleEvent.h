#pragma once

#include <cstdint>

namespace quillvane
{

// One timed MIDI event of a node's playback schedule, as the audio thread reads it.
struct ScheduleEvent
{
    enum Type : std::int32_t
    {
        noteOff = 0,
        controller = 1,
        noteOn = 2,
        pitchBend = 3,
    };

    std::int64_t samplePosition = 0;
    std::int32_t type = noteOff;
    std::int32_t number = 0;    // pitch or controller number
    std::int32_t value = 0;     // velocity, controller value or pitch bend 0-16383; 0 for note offs
    std::int32_t noteIndex = 0; // into the track's note tables; 0 for events that are no note
    std::uint8_t emit = 1;      // 0 on a note off that leaves another note of its pitch sounding

    bool operator==(const ScheduleEvent&) const = default;
};

} // namespace quillvane
