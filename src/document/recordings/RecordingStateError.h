#pragma once

#include <stdexcept>
#include <string>

namespace quillvane
{

// The refusal of the recording model, its documents, its validation and the recording storage.
// Every message is a fixed English sentence that callers show to the user unchanged. It derives
// from std::invalid_argument because a refusal always means the input broke a rule of the model.
//
// It lives in the document library because the file digest that the track-folder companion and
// the recording storage share throws it, and the document library is below the recording one.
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

} // namespace quillvane
