#pragma once

#include "audio/cleanup/AudioCleanupCallbacks.h"

namespace quillvane
{

// The progress and cancellation reporter of one cleanup run. Every stage of the run reports
// through the same object, so reports closer than 0.005 are dropped across stage boundaries too;
// a report of 1 always passes. The cancel query is polled before and after each report.
class CleanupProgress
{
public:
    explicit CleanupProgress(const AudioCleanupCallbacks& callbacksToUse) noexcept
        : callbacks(&callbacksToUse)
    {
    }

    void report(double value);

    // Throws AudioCleanupCancelled when the cancel query answers true.
    void poll() const { pollCleanupCancel(*callbacks); }

private:
    const AudioCleanupCallbacks* callbacks;
    double last = -1.0;
};

} // namespace quillvane
