/*
 * Runs one named step: a true answer from the cancel query throws before the observer hears the
 * step's name.
 */
#include "document/recordings/RecordingStorageOptions.h"

namespace quillvane
{

void recordingStorageStep(const RecordingStorageOptions& options, std::string_view step)
{
    if (options.cancelQuery && options.cancelQuery())
        throw RecordingStorageCancelled();
    if (options.checkpointObserver)
        options.checkpointObserver(step);
}

} // namespace quillvane
