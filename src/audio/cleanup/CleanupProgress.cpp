/*
 * The first report and any value of at least 1 always pass. Cancel is polled even without a
 * progress callback.
 */
#include "audio/cleanup/CleanupProgress.h"

namespace quillvane
{

void CleanupProgress::report(double value)
{
    poll();
    if (!callbacks->progress)
        return;
    if (last >= 0.0 && value < 1.0 && value - last < 0.005)
        return;
    last = value;
    callbacks->progress(value);
    poll();
}

} // namespace quillvane
