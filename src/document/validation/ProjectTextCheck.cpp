/*
 * Refuses a project text field that is too long, holds NUL bytes, or is not well-formed UTF-8,
 * throwing on the first failing rule.
 */
#include "document/validation/ProjectTextCheck.h"

#include "platform/Utf8.h"

#include <stdexcept>
#include <string>

namespace quillvane
{

void checkProjectText(std::string_view text, std::uint64_t byteLimit)
{
    // The length is tested first, so an oversized text is refused before it is scanned.
    if (text.size() > byteLimit) [[unlikely]]
        throw std::runtime_error("A project text field exceeds its " + std::to_string(byteLimit) +
                                 " byte limit.");
    if (text.find('\0') != std::string_view::npos) [[unlikely]]
        throw std::runtime_error("Project text cannot contain NUL bytes.");
    if (!platform::isValidUtf8(text)) [[unlikely]]
        throw std::runtime_error("Project text must contain valid UTF-8.");
}

} // namespace quillvane
