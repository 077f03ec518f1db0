/*
 * Turns one short channel message into the monitor event a session plays. It picks the kind from
 * the status nibble and stamps the route slot, time and flags. Any other message returns false and
 * posts nothing.
 */
#include "engine/live/LiveMidiMessage.h"

#include <cmath>

namespace quillvane
{

bool toLiveMidiEvent(const LiveMidiMessage& message, int sourceChannel, bool duplicate, bool performed,
                     double now, LiveMidiEvent& event) noexcept
{
    const int channel = message.channel();
    // Data bytes (status below 0x80) and system messages (0xF0 and up) have channel 0 and stop
    // here, leaving event unwritten.
    if (channel == 0)
        return false;
    const int data1 = message.data1;
    const int data2 = message.data2;
    const auto set = [&event](LiveMidiEventKind kind, int number, int value)
    {
        event.kind = kind;
        event.number = number;
        event.value = value;
    };
    if (message.isNoteOn())
        set(LiveMidiEventKind::noteOn, data1, data2);
    else if (message.isNoteOff())
        set(LiveMidiEventKind::noteOff, data1, 0);
    else if (message.type() == 0xB0)
        set(LiveMidiEventKind::controller, data1, data2);
    else if (message.type() == 0xE0)
        set(LiveMidiEventKind::pitchBend, 0, data1 | (data2 << 7));
    else if (message.type() == 0xA0)
        set(LiveMidiEventKind::polyphonicAftertouch, data1, data2);
    else if (message.type() == 0xD0)
        set(LiveMidiEventKind::channelPressure, 0, data1);
    else if (message.type() == 0xC0)
        set(LiveMidiEventKind::programChange, data1, 0);
    else
        return false;
    event.sourceChannel = sourceChannel;
    event.channel = channel;
    event.time = std::isfinite(message.time) && message.time >= 0.0 ? message.time : now;
    event.duplicate = duplicate;
    event.performed = performed;
    return true;
}

} // namespace quillvane
