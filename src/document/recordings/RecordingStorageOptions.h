#pragma once

#include <functional>
#include <stdexcept>
#include <string_view>

namespace quillvane
{

// The hooks of one storage operation (the recording storage and the track-folder companion):
// a long save can be cancelled and observed step by step. Both hooks may be empty. Passed by
// const reference; an operation that outlives the call keeps a copy.
struct RecordingStorageOptions
{
    std::function<bool()> cancelQuery;                        // true means cancel
    std::function<void(std::string_view)> checkpointObserver; // told the name of each named step
};

// What a storage operation throws when its cancel query answered true. Guards that turn
// failures into statuses let it pass.
class RecordingStorageCancelled : public std::runtime_error
{
public:
    RecordingStorageCancelled()
        : std::runtime_error("Recording State operation cancelled.")
    {
    }
};

// A named step: asks the cancel query (throwing RecordingStorageCancelled on true), then tells
// the observer the step's name exactly as given. Observers recognise steps by these names.
void recordingStorageStep(const RecordingStorageOptions& options, std::string_view step);

} // namespace quillvane
