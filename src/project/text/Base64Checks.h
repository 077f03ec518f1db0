#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

// Binary fields of a project (plug-in states, embedded audio) travel as canonical Base64: the
// standard alphabet with "=" padding, no line breaks or white space, a length that is a
// multiple of 4, and zero bits in the unused low bits of the last data character. Only this
// one spelling of each byte string is accepted, so a saved field reads back byte-identical.

// The number of bytes `text` decodes to. Checks and measures only; throws std::runtime_error on
// the first rule that fails, in this order:
//   longer than 4 x ceil(decodedLimit / 3): "Encoded binary data exceeds its decoded size limit.";
//   length not a multiple of 4: "Binary state must be canonical padded Base64.";
//   decoded size above decodedLimit: "Decoded binary data exceeds its size limit.";
//   a character outside the alphabet before the padding: "Binary data contains invalid Base64.";
//   nonzero unused bits before the padding: "Binary data has noncanonical Base64 padding.".
[[nodiscard]] std::uint64_t canonicalBase64Size(std::string_view text, std::uint64_t decodedLimit);

// canonicalBase64Size with the 16 MiB limit of one plug-in slot's binary state.
[[nodiscard]] std::uint64_t pluginStateBase64Size(std::string_view text);

// 0 to 63 for a character of the alphabet, -1 for any other character ("=" included).
[[nodiscard]] constexpr int base64Value(char character) noexcept
{
    if (character >= 'A' && character <= 'Z')
        return character - 'A';
    if (character >= 'a' && character <= 'z')
        return character - 'a' + 26;
    if (character >= '0' && character <= '9')
        return character - '0' + 52;
    if (character == '+')
        return 62;
    if (character == '/')
        return 63;
    return -1;
}

} // namespace quillvane
