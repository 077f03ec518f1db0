#pragma once

#include "engine/live/LiveMidiInputRoute.h"

#include <string>
#include <vector>

namespace quillvane
{

// The identifier of the only keyboard-like input among the devices, or empty when there is none
// or more than one. Control-surface ports and a keyboard's second (DAW) port do not count; two
// entries with one identifier are one device.
std::string choosePlayableMidiInput(const std::vector<MidiInputDevice>& devices);

} // namespace quillvane
