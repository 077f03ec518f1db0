#pragma once

#include "engine/realtime/LiveMidiEvent.h"

#include <cstdint>

namespace quillvane
{

// One short MIDI message on its way from an input or Live Keys to the routes: the bytes and the
// time it is due (seconds of the live clock; 0 = at once). Plain bytes keep the routing core free
// of JUCE and of allocation.
struct LiveMidiMessage
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    double time = 0.0;

    // 1-16 for a channel message, 0 for anything else.
    [[nodiscard]] int channel() const noexcept
    {
        return status >= 0x80 && status < 0xF0 ? (status & 0x0F) + 1 : 0;
    }
    [[nodiscard]] int type() const noexcept { return status & 0xF0; }
    [[nodiscard]] bool isNoteOn() const noexcept { return type() == 0x90 && data2 > 0; }
    [[nodiscard]] bool isNoteOff() const noexcept { return type() == 0x80 || (type() == 0x90 && data2 == 0); }
    [[nodiscard]] bool isController(int number) const noexcept { return type() == 0xB0 && data1 == number; }
    // A controller, pitch bend, channel pressure or program change.
    [[nodiscard]] bool isControllerType() const noexcept
    {
        return type() == 0xB0 || type() == 0xE0 || type() == 0xD0 || type() == 0xC0;
    }

    static LiveMidiMessage make(int status, int data1, int data2, double time) noexcept
    {
        return { static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                 static_cast<std::uint8_t>(data2), time };
    }
};

// The monitor event of a channel message, or false for a message of no kind a session plays.
// sourceChannel is the route's channel slot; the time is the message's own when it is finite and
// not negative, else now.
bool toLiveMidiEvent(const LiveMidiMessage& message, int sourceChannel, bool duplicate, bool performed,
                     double now, LiveMidiEvent& event) noexcept;

} // namespace quillvane
