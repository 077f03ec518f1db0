#pragma once

#include "engine/capture/RecordingRequest.h"

#include <cstdint>
#include <functional>

namespace quillvane
{

// A take's bounds resolved to samples for the device thread.
struct CaptureWindow
{
    RecordingBounds bounds;
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleGeneration = 0;
    std::int64_t startSample = 0;
    std::int64_t windowStartSample = 0;
    std::int64_t windowEndSample = 0; // exclusive
    std::int64_t loopInSample = 0;
    std::int64_t loopOutSample = 0;
    std::int64_t windowStartTick = 0;
    std::int64_t windowEndTick = 0;
    bool windowed = false;
};

// What the window is resolved against: the loaded graph and its schedule's tick-to-sample map.
struct CaptureTimeline
{
    bool graphLoaded = false;
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleGeneration = 0;
    std::int64_t arrangementEndTick = 0;
    std::function<std::int64_t(std::int64_t tick)> sampleOfTick;
};

// Throws std::invalid_argument with the text of the first failing check.
[[nodiscard]] CaptureWindow resolveCaptureWindow(const RecordingBounds& bounds, std::int64_t startTick,
                                                 const CaptureTimeline& timeline);

// A take is fenced when it starts exactly at its window start.
[[nodiscard]] inline bool isFenced(const CaptureWindow& window) noexcept
{
    return window.windowed || window.bounds.boundedTake;
}

} // namespace quillvane
