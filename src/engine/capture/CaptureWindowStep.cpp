/*
 * Runs the per-sub-block window state machine for a fenced take. begin() copies the resolved
 * window and, for a windowed take, counts the first pass as already open. step() then compares
 * each sub-block's transport snapshot with that window. It closes a pass exactly at
 * windowEndSample and reopens one when the transport is back at windowStartSample. It also returns
 * how many frames may be rendered before the next boundary.
 */
#include "engine/capture/CaptureWindowStep.h"

#include <algorithm>

namespace quillvane
{

void CaptureWindowStep::begin(const CaptureWindow& takeWindow, std::uint64_t deviceClock) noexcept
{
    // Storing the arm clock as the last pass end means a loop can reopen the window only at or
    // after this device clock.
    window = takeWindow;
    open = window.windowed;
    opened = window.windowed ? 1 : 0;
    lastPassEndClock = deviceClock;
}

CaptureWindowStepResult CaptureWindowStep::step(const CaptureTransport& transport,
                                                std::int64_t asked) noexcept
{
    CaptureWindowStepResult result;
    result.frames = asked;
    const auto failed = [&]
    {
        result.frames = 0;
        result.outcome = CaptureWindowOutcome::failed;
        return result;
    };
    const auto ended = [&]
    {
        result.frames = 0;
        result.outcome = CaptureWindowOutcome::endedNormally;
        return result;
    };

    // A bounded but unwindowed take has a single span, which ends at windowEndSample; e.g.
    // position 47900, end 48000 and asked 256 give 100 frames.
    if (!window.windowed)
    {
        if (!transport.unchanged || !transport.running)
            return failed();
        if (transport.position >= window.windowEndSample)
            return ended();
        result.frames = std::min(asked, window.windowEndSample - transport.position);
        return result;
    }

    if (!transport.unchanged || !transport.running)
        return failed();
    if (open && transport.position == window.windowEndSample)
    {
        open = false;
        lastPassEndClock = transport.deviceClock;
        result.closedPass = true;
        result.closedComplete = true;
        // Closing is tested before reopening, so once maximumPasses passes have opened, or the
        // take does not loop, the take ends here instead of waiting for the start again.
        if (!window.bounds.loop || opened >= window.bounds.maximumPasses)
            return ended();
    }
    if (!open && transport.position == window.windowStartSample && transport.deviceClock >= lastPassEndClock)
    {
        open = true;
        ++opened;
        result.openedPass = true;
    }
    if (!open)
    {
        // Between passes: outside the window until the transport wraps back to its start.
        if (transport.position < window.windowStartSample)
            result.frames = std::min(asked, window.windowStartSample - transport.position);
        return result;
    }
    if (transport.position < window.windowStartSample || transport.position >= window.windowEndSample)
        return failed();
    result.frames = std::min(asked, window.windowEndSample - transport.position);
    return result;
}

} // namespace quillvane
