#pragma once

#include <cstdint>
#include <functional>

namespace quillvane::desktop
{

class Workspace;

// Milliseconds of a clock that wraps at 2^32; elapsed times are taken by unsigned subtraction,
// so a wrap in the middle of a wait does not end it early.
using MillisecondClock = std::function<std::uint32_t()>;

// The self-checks' wait for the Workspace's background job, on the message thread: dispatches
// messages in 10 ms slices until jobRunning is clear, so the job's completion, posted to the
// message thread, runs before it returns. Messages are dispatched at least once, so the
// completion of a job that finished before the call still runs. std::runtime_error "Desktop
// preparation timed out: " + the job's title when the job still runs more than 30,000 ms after
// the call. The clock is juce::Time::getMillisecondCounter unless one is given.
void waitForWorkspaceJob(Workspace& workspace);
void waitForWorkspaceJob(Workspace& workspace, const MillisecondClock& clock);

// The loop behind the self-checks' waits: dispatches messages in slices of `sliceMilliseconds`
// until `finished` holds, testing it after each slice (so messages are always dispatched at
// least once); when it does not hold and more than `limitMilliseconds` have passed since the
// call, calls `timedOut`, which throws.
void dispatchMessagesUntil(const std::function<bool()>& finished, int sliceMilliseconds,
                           std::uint32_t limitMilliseconds, const MillisecondClock& clock,
                           const std::function<void()>& timedOut);

} // namespace quillvane::desktop
