#pragma once

#include <cstdint>

namespace quillvane
{

// Where the arrangement engine's device thread is, as of its last block: read by the MIDI
// event check and the live engine's take handling on other threads.
struct PlayheadSnapshot
{
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleGeneration = 0;
    std::uint64_t transportSequence = 0; // last applied transport state
    std::uint64_t deviceSampleClock = 0;
    double deviceTime = 0.0; // seconds
    double sampleRate = 0.0;
    double positionSeconds = 0.0;
    double positionQuarters = 0.0;
    double tempo = 120.0; // BPM at the position
    double outputLatencySeconds = 0.0;
    double lastBlockSeconds = 0.0;
    bool streaming = false; // published and a song is loaded
    bool playing = false;   // the transport runs and the count-in is over
    bool looping = false;
    bool clockFollowsCounter = false; // the device clock comes from the high-resolution counter
};

} // namespace quillvane
