#pragma once

#include "engine/realtime/EngineCapacities.h"
#include "engine/realtime/MidiChaseState.h"

#include <array>
#include <cstdint>

namespace quillvane
{

// One transport request of the message thread, copied whole into the transport mailbox and
// applied by the audio thread at the start of a block. It carries the MIDI state of every node
// at the position and at the loop start, evaluated on the message thread, so the audio thread
// only copies.
struct TransportState
{
    std::int64_t position = 0;
    std::int64_t loopEnd = 0;
    std::int64_t loopStart = 0;
    bool loopEnabled = false;
    bool running = false;
    std::uint64_t seekGeneration = 0;     // moves with every operation that moves the position
    std::uint64_t scheduleGeneration = 0; // of the schedule current when posted
    // The three sample positions in quarter notes of that schedule, so a newer schedule with
    // another tempo can carry them over in musical time.
    double positionQuarters = 0.0;
    double loopStartQuarters = 0.0;
    double loopEndQuarters = 0.0;
    std::uint64_t runGeneration = 0; // moves with play, stop, seek and stop-and-rewind
    std::int64_t countInLength = 0;  // samples; 0 = no count-in
    std::int32_t clickCount = 0;     // at most maxCountInClicks
    std::array<std::int64_t, maxCountInClicks> clickOffsets {};
    std::array<std::uint8_t, maxCountInClicks> downbeats {};
    std::array<MidiChaseState, maxGraphNodes> statesAtPosition {};
    std::array<MidiChaseState, maxGraphNodes> statesAtLoopStart {};
    // The operation that made the record (TransportOperation); the audio thread never reads it.
    std::int32_t operation = 0;
};

enum class TransportOperation : std::int32_t
{
    play = 0,
    stop = 1,
    seek = 2,
    stopAndRewind = 3,
    loop = 4,
};

} // namespace quillvane
