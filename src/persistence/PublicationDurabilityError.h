#pragma once

#include <stdexcept>
#include <string>

namespace quillvane::recovery_storage
{

// A recovery package or history checkpoint is in place and readable, but the directory entries
// that publish it could not be confirmed on stable storage. Its private recovery directory and
// journal are kept, so the next start can confirm or finish the publication.
class PublicationDurabilityError : public std::runtime_error
{
public:
    explicit PublicationDurabilityError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace quillvane::recovery_storage
