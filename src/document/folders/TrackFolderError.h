#pragma once

#include <stdexcept>
#include <string>

namespace quillvane
{

// The refusal of a track-folder edit, check or document. Its text is the complete message for
// the user and is shown unchanged.
class TrackFolderError : public std::runtime_error
{
public:
    explicit TrackFolderError(const std::string& message)
        : std::runtime_error(message)
    {
    }

    explicit TrackFolderError(const char* message)
        : std::runtime_error(message)
    {
    }
};

} // namespace quillvane
