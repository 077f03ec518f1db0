/*
 * Checks a recording start and its bounds against the timeline and produces the capture window in
 * ticks and samples. Loop bounds narrow the window, and punch bounds narrow it further. Invalid
 * input throws invalid_argument.
 */
#include "engine/capture/CaptureWindow.h"

#include <stdexcept>

namespace quillvane
{

CaptureWindow resolveCaptureWindow(const RecordingBounds& bounds, std::int64_t startTick,
                                   const CaptureTimeline& timeline)
{
    const std::int64_t endTick = timeline.arrangementEndTick;
    // The start must fall in the range from 0 up to, but not including, the arrangement end. The
    // graph must be loaded, with 1 to 256 passes.
    if (!timeline.graphLoaded || startTick < 0 || startTick >= endTick || bounds.maximumPasses < 1 ||
        bounds.maximumPasses > 256)
        throw std::invalid_argument("Choose a valid recording start and 1–256 passes.");

    CaptureWindow window;
    window.bounds = bounds;
    window.graphIdentity = timeline.graphIdentity;
    window.scheduleGeneration = timeline.scheduleGeneration;
    window.startSample = timeline.sampleOfTick(startTick);
    window.windowStartTick = startTick;
    window.windowEndTick = endTick;

    // Loop recording must start exactly at loop-in, and the window shrinks to the loop.
    if (bounds.loop)
    {
        if (bounds.loopIn < 0 || bounds.loopIn >= bounds.loopOut || bounds.loopOut > endTick ||
            startTick != bounds.loopIn)
            throw std::invalid_argument(
                "Start loop recording at its loop-in tick, with a valid loop inside the arrangement.");
        window.windowStartTick = bounds.loopIn;
        window.windowEndTick = bounds.loopOut;
        window.loopInSample = timeline.sampleOfTick(bounds.loopIn);
        window.loopOutSample = timeline.sampleOfTick(bounds.loopOut);
    }
    // Punch must lie after the start and inside any loop. It replaces the window ticks.
    if (bounds.punch)
    {
        const bool inRange =
            startTick <= bounds.punchIn && bounds.punchIn < bounds.punchOut && bounds.punchOut <= endTick;
        const bool inLoop =
            !bounds.loop || (bounds.loopIn <= bounds.punchIn && bounds.punchOut <= bounds.loopOut);
        if (!inRange || !inLoop)
            throw std::invalid_argument("Place punch-in/out inside the playback range and selected loop.");
        window.windowStartTick = bounds.punchIn;
        window.windowEndTick = bounds.punchOut;
    }

    window.windowStartSample = timeline.sampleOfTick(window.windowStartTick);
    window.windowEndSample = timeline.sampleOfTick(window.windowEndTick);
    // Distinct ticks can map to the same sample, so empty sample ranges are rejected here.
    if (window.windowStartSample >= window.windowEndSample ||
        (bounds.loop && window.loopInSample >= window.loopOutSample))
        throw std::invalid_argument("The recording range must contain at least one audio frame.");
    window.windowed = bounds.punch || bounds.loop;
    return window;
}

} // namespace quillvane
