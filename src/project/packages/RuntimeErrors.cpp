/*
 * Defines the two throwing helpers out of line; each throws std::runtime_error with the message
 * unchanged.
 */
#include "project/packages/RuntimeErrors.h"

#include <stdexcept>

namespace quillvane
{

void throwRuntimeError(const char* message)
{
    throw std::runtime_error(message);
}

void throwRuntimeError(const std::string& message)
{
    throw std::runtime_error(message);
}

} // namespace quillvane
