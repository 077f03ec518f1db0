#pragma once

#include "engine/realtime/LiveMidiEvent.h"
#include "engine/take/MidiTakeAssembly.h"

namespace quillvane
{

// Stores a played event in a take: notes, controllers and bends. Pressure and program changes
// are heard live but have no place in a take.
inline void storeLiveEvent(MidiTakeAssembly& assembly, const LiveMidiEvent& event, double seconds)
{
    switch (event.kind)
    {
        case LiveMidiEventKind::noteOn:
            assembly.noteOn(event.number, event.value, seconds);
            break;
        case LiveMidiEventKind::noteOff:
            assembly.noteOff(event.number, seconds);
            break;
        case LiveMidiEventKind::controller:
            assembly.controller(event.number, event.value, seconds);
            break;
        case LiveMidiEventKind::pitchBend:
            assembly.pitchBend(event.value, seconds);
            break;
        default:
            break;
    }
}

} // namespace quillvane
