/*
 * Checks one project text field against its byte limit, then for NUL bytes, then for UTF-8
 * validity.
 */
#include "project/ProjectTextChecks.h"

#include "project/RuntimeErrors.h"

#include <string>

namespace quillvane
{

void checkProjectText(std::string_view text, std::uint64_t byteLimit)
{
    if (text.size() > byteLimit)
        throwRuntimeError("A project text field exceeds its " + std::to_string(byteLimit) + " byte limit.");
    // A NUL is well-formed UTF-8, so the UTF-8 check alone would let it through.
    requireOrThrow(text.find('\0') == std::string_view::npos, "Project text cannot contain NUL bytes.");
    requireOrThrow(platform::isValidUtf8(text), "Project text must contain valid UTF-8.");
}

} // namespace quillvane
