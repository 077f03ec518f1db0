#pragma once

#include "document/model/AutomationLane.h"
#include "document/model/MidiEvents.h"

#include <vector>

namespace quillvane
{

// The musical content of one finished recording pass, on the song's tick grid.
struct CapturedMidi
{
    std::vector<Note> notes;
    std::vector<ControllerEvent> controllers;
    std::vector<AutomationPoint> pitchBends; // value = 14-bit bend, 8192 = centre
};

} // namespace quillvane
