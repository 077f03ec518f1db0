#include "project/text/Base64Checks.h"

#include "project/packages/RuntimeErrors.h"

#include <array>
#include <limits>

namespace quillvane
{
namespace
{

constexpr std::uint64_t pluginStateLimit = 16u * 1024u * 1024u;

// Every edit's size check runs over the plug-in states of the whole song, up to 16 MiB each, so
// the scan is branch-free: a table marks the bytes outside the alphabet, and the marks of all
// bytes are gathered before anything is decided.
constexpr std::array<std::uint8_t, 256> outsideAlphabet = []
{
    std::array<std::uint8_t, 256> table {};
    for (int byte = 0; byte < 256; ++byte)
        table[static_cast<std::size_t>(byte)] = base64Value(static_cast<char>(byte)) < 0 ? 1 : 0;
    return table;
}();

bool allInAlphabet(std::string_view text) noexcept
{
    std::uint8_t outside = 0;
    for (const char character : text)
        outside |= outsideAlphabet[static_cast<unsigned char>(character)];
    return outside == 0;
}

} // namespace

std::uint64_t canonicalBase64Size(std::string_view text, std::uint64_t decodedLimit)
{
    const std::uint64_t groups = decodedLimit / 3 + (decodedLimit % 3 != 0 ? 1 : 0);
    const bool encodedLimitFits = groups <= std::numeric_limits<std::uint64_t>::max() / 4;
    requireOrThrow(!encodedLimitFits || text.size() <= groups * 4,
                   "Encoded binary data exceeds its decoded size limit.");
    requireOrThrow(text.size() % 4 == 0, "Binary state must be canonical padded Base64.");
    if (text.empty())
        return 0;

    std::size_t padding = 0;
    if (text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::uint64_t decodedSize = text.size() / 4 * 3 - padding;
    requireOrThrow(decodedSize <= decodedLimit, "Decoded binary data exceeds its size limit.");

    const std::size_t dataLength = text.size() - padding;
    requireOrThrow(allInAlphabet(text.substr(0, dataLength)), "Binary data contains invalid Base64.");
    if (padding != 0)
    {
        const int last = base64Value(text[dataLength - 1]);
        const int unusedBits = padding == 2 ? 0x0F : 0x03;
        requireOrThrow((last & unusedBits) == 0, "Binary data has noncanonical Base64 padding.");
    }
    return decodedSize;
}

std::uint64_t pluginStateBase64Size(std::string_view text)
{
    return canonicalBase64Size(text, pluginStateLimit);
}

} // namespace quillvane
