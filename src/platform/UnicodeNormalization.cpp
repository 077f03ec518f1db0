/*
 * Thin wrappers over utf8proc. NFC normalisation returns its input unchanged on any failure, and
 * upper-casing maps one code point at a time, after a validity check.
 */
#include "platform/UnicodeNormalization.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace quillvane::platform
{

std::string normalizeNfc(const std::string& text)
{
    utf8proc_uint8_t* normalised = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &normalised,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc_map hands back a malloc'd buffer. This owner frees it with std::free on every
    // return path, including failure.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(normalised, &std::free);
    // A negative length is a utf8proc error code.
    if (length < 0 || normalised == nullptr)
        return text;
    return std::string(reinterpret_cast<const char*>(normalised), static_cast<std::size_t>(length));
}

std::int32_t upperCaseCodePoint(std::int32_t codePoint) noexcept
{
    // Invalid code points are returned as they are, without calling utf8proc_toupper.
    return utf8proc_codepoint_valid(codePoint) ? utf8proc_toupper(codePoint) : codePoint;
}

} // namespace quillvane::platform
