#pragma once

#include "recording/capture/CapturedMidi.h"

#include <cstdint>
#include <string>

namespace quillvane
{

// One closed pass of one destination track of a MIDI take.
struct CapturedMidiPass
{
    std::string trackId;
    CapturedMidi midi;
    std::int32_t passIndex = 0;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0; // exclusive
    std::uint64_t startSample = 0;
    std::uint64_t endSample = 0;
    bool complete = false; // the pass reached its window end
};

} // namespace quillvane
