#pragma once

#include <stdexcept>
#include <string>

namespace quillvane
{

// Thrown when an edit, a draft or a finished save was prepared against a document state that
// is no longer the current one. The text is shown to the user unchanged.
class StaleEdit : public std::runtime_error
{
public:
    explicit StaleEdit(const std::string& message)
        : std::runtime_error(message)
    {
    }

    explicit StaleEdit(const char* message)
        : std::runtime_error(message)
    {
    }
};

} // namespace quillvane
