#pragma once

#include "instruments/SoundLabState.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace quillvane::test
{

// One fuzz input: a Vuzuz Odi slot's description text, then a NUL byte and its Base64 state
// (no NUL: the description alone). Returns whether the slot parsed; refusals are expected,
// anything else escapes (a crash for the fuzzer, a failure for the corpus test).
inline bool exerciseSoundLabState(std::string_view input)
{
    PluginState slot;
    slot.format = "Quillvane";
    slot.identifier = "quillvane.instrument.aisynth";
    slot.instrument = true;
    const std::size_t split = input.find('\0');
    slot.description = std::string(input.substr(0, split));
    if (split != std::string_view::npos)
        slot.state = std::string(input.substr(split + 1));
    try
    {
        (void)parseSoundLabState(slot);
        return true;
    }
    catch (const std::invalid_argument&)
    {
        return false;
    }
}

} // namespace quillvane::test
