#pragma once

#include <stdexcept>
#include <string>

namespace quillvane
{

// The refusal of the recording model, its documents, its validation and the recording storage.
// Every message is a fixed English sentence that callers show to the user unchanged. It derives
// from std::invalid_argument because a refusal always means the input broke a rule of the model.
class RecordingStateError : public std::invalid_argument
{
public:
    explicit RecordingStateError(const std::string& message)
        : std::invalid_argument(message)
    {
    }

    explicit RecordingStateError(const char* message)
        : std::invalid_argument(message)
    {
    }
};

// The version-1 count limits and the text budget: input that is well formed but larger than
// this version of the format may hold. Catching RecordingStateError catches it too.
class RecordingStateCapacityError : public RecordingStateError
{
public:
    using RecordingStateError::RecordingStateError;
};

} // namespace quillvane
