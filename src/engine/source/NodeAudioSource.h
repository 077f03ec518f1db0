#pragma once

#include "engine/schedule/ScheduleTrack.h"

#include <cstdint>

namespace quillvane
{

// The audio side of a node's source stage: an audio track's regions read into the node's
// signal, and the media store asked for their frames two seconds before they play, so that its
// workers have them in memory in time. Audio thread: no locks, no allocation, no I/O; a frame
// that is not in memory reads as silence and is asked for.

struct AudioReadAhead
{
    double rate = 48'000.0; // the engine's sample rate
    bool looping = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
};

inline constexpr double audioReadAheadSeconds = 2.0;

// Asks for the block of every region that starts within two seconds of `position` (and, while
// looping close to the loop end, of the loop start).
void requestUpcomingAudio(const ScheduleTrack& track, std::int64_t position,
                          const AudioReadAhead& ahead) noexcept;

// Adds every unmuted region's frames of [position, position + frames) into left and right,
// with the clip's fades and gain; a mono source feeds both sides.
void playAudioRegions(const ScheduleTrack& track, std::int64_t position, std::int32_t frames, double rate,
                      float* left, float* right) noexcept;

} // namespace quillvane
