#pragma once

// Detached worker threads of the Workspace (workflow editor jobs, Browser previews) may still be
// running when the application shuts down; JUCE must not be torn down under them. Each worker
// holds a LiveWorker for its whole life, and the application waits for the count to reach zero
// (under a bound) before it shuts JUCE down.

#include <chrono>

namespace quillvane::desktop
{

// Counts one live worker from construction to destruction. Any thread.
class LiveWorker
{
public:
    LiveWorker() noexcept;
    ~LiveWorker();
    LiveWorker(const LiveWorker&) = delete;
    LiveWorker& operator=(const LiveWorker&) = delete;
};

[[nodiscard]] int liveWorkerCount() noexcept;

// Waits until no worker is live or `bound` passes; true when none is live.
[[nodiscard]] bool waitForNoLiveWorkers(std::chrono::milliseconds bound);

} // namespace quillvane::desktop
