#pragma once

#include <functional>
#include <stdexcept>

namespace quillvane
{

// What a long cleanup or pitch job receives from the editor that started it: a cancel query
// polled at every block and progress report, and a progress report taking 0..1. Either may be
// empty.
struct AudioCleanupCallbacks
{
    std::function<bool()> cancel;
    std::function<void(double)> progress;
};

// Thrown by the cleanup whenever the cancel query answers true; the editors catch it and report
// the cancellation.
class AudioCleanupCancelled : public std::runtime_error
{
public:
    AudioCleanupCancelled()
        : std::runtime_error("Audio cleanup cancelled.")
    {
    }
};

// Throws AudioCleanupCancelled when the cancel query is set and answers true.
inline void pollCleanupCancel(const AudioCleanupCallbacks& callbacks)
{
    if (callbacks.cancel && callbacks.cancel())
        throw AudioCleanupCancelled();
}

} // namespace quillvane
