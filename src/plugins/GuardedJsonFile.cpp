#include "plugins/GuardedJsonFile.h"

#include "platform/FileDescriptors.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/Utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::size_t chunkSize = 8192;
constexpr std::size_t maximumDepth = 32;
constexpr std::size_t maximumValues = 2'000'000;

[[noreturn]] void refuse(const char* text)
{
    throw std::runtime_error(text);
}

std::string readBoundedFile(const juce::File& file)
{
    const std::string path = file.getFullPathName().toStdString();
    const platform::UniqueFileDescriptor descriptor(
        platform::openRegularFile(path, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0));
    if (!descriptor.isOpen())
        refuse("Plug-in catalog must be a regular file.");

    struct stat status
    {
    };
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        refuse("Plug-in catalog must be a regular file.");
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > pluginCatalogByteLimit)
        refuse("Plug-in catalog exceeds its size limit.");

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::array<char, chunkSize> chunk {};
    for (;;)
    {
        const std::int64_t count = platform::readFully(descriptor.get(), chunk.data(), chunk.size());
        if (count < 0)
            refuse("Cannot read the plug-in catalog.");
        if (count == 0)
            break;
        const auto size = static_cast<std::size_t>(count);
        if (bytes.size() + size > pluginCatalogByteLimit)
            refuse("Plug-in catalog exceeds its size limit.");
        if (bytes.size() + size > bytes.capacity())
            bytes.reserve(
                std::min(pluginCatalogByteLimit, std::max(bytes.capacity() * 2, bytes.size() + size)));
        bytes.append(chunk.data(), size);
    }
    return bytes;
}

// Well-formed UTF-8 with every continuation byte in 0x80 to 0xBF: the ranges of the lead
// bytes alone would let E1 41 41 through and hand JUCE a sequence it decodes differently.
void checkText(std::string_view bytes)
{
    if (bytes.empty() || bytes.find('\0') != std::string_view::npos || !platform::isValidUtf8(bytes))
        refuse("Invalid plug-in catalog text.");
}

// One pass over the bytes that bounds what the recursive parser will meet. JUCE's parser also
// takes single-quoted strings, so they are strings here too: otherwise brackets inside them
// would hide real nesting from the count and let a file exhaust the stack.
void checkStructure(std::string_view bytes)
{
    std::vector<char> stack;
    stack.reserve(maximumDepth);
    char quote = 0;
    bool escaped = false;
    std::size_t values = 0;
    for (const char byte : bytes)
    {
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (byte == '\\')
                escaped = true;
            else if (byte == quote)
                quote = 0;
            continue;
        }
        switch (byte)
        {
            case '"':
            case '\'':
                quote = byte;
                ++values;
                break;
            case '[':
            case '{':
                if (stack.size() >= maximumDepth)
                    refuse("Plug-in catalog nesting exceeds its safe limit.");
                stack.push_back(byte);
                ++values;
                break;
            case ']':
            case '}':
                if (stack.empty() || stack.back() != (byte == ']' ? '[' : '{'))
                    refuse("Invalid plug-in catalog nesting.");
                stack.pop_back();
                break;
            case ',':
                ++values;
                break;
            default:
                break;
        }
        if (values > maximumValues)
            refuse("Plug-in catalog contains too many values.");
    }
    if (quote != 0 || escaped || !stack.empty())
        refuse("Incomplete plug-in catalog.");
}

std::optional<std::uint32_t> hexEscapeAt(const std::string& bytes, std::size_t position)
{
    // "\uXXXX" starting at `position`.
    if (position + 6 > bytes.size() || bytes[position] != '\\' || bytes[position + 1] != 'u')
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = position + 2; i < position + 6; ++i)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(bytes[i]));
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// JUCE writes a character outside the Basic Multilingual Plane as two escaped UTF-16 halves
// but decodes each escape on its own, which would turn an emoji into two invalid sequences.
// Each escaped pair is replaced here, in place, by the character's own UTF-8 bytes (4 bytes
// for 12, so the text only shrinks). A lone half cannot stand for any character and is refused.
void joinEscapedSurrogates(std::string& bytes)
{
    std::size_t out = 0;
    std::size_t in = 0;
    while (in < bytes.size())
    {
        if (bytes[in] != '\\' || in + 1 >= bytes.size())
        {
            bytes[out++] = bytes[in++];
            continue;
        }
        const std::optional<std::uint32_t> first = hexEscapeAt(bytes, in);
        if (!first || *first < 0xD800 || *first > 0xDFFF)
        {
            // Any other escape: copied whole, so an escaped backslash never starts a new one.
            bytes[out++] = bytes[in++];
            bytes[out++] = bytes[in++];
            continue;
        }
        const std::optional<std::uint32_t> second = hexEscapeAt(bytes, in + 6);
        if (*first > 0xDBFF || !second || *second < 0xDC00 || *second > 0xDFFF)
            refuse("Invalid plug-in catalog text.");
        const std::uint32_t codePoint = 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
        std::string encoded;
        platform::appendUtf8(encoded, codePoint);
        for (const char byte : encoded)
            bytes[out++] = byte;
        in += 12;
    }
    bytes.resize(out);
}

} // namespace

void checkGuardedJsonBounds(std::string_view bytes)
{
    if (bytes.size() > pluginCatalogByteLimit)
        refuse("Plug-in catalog exceeds its size limit.");
    checkText(bytes);
    checkStructure(bytes);
}

juce::var parseGuardedJsonText(std::string bytes)
{
    checkGuardedJsonBounds(bytes);
    joinEscapedSurrogates(bytes);

    juce::var result;
    {
        const juce::String text = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
        std::string().swap(bytes);
        if (juce::JSON::parse(text, result).failed())
            refuse("Invalid plug-in catalog JSON.");
    }
    if (!result.isObject() || result.getDynamicObject() == nullptr)
        refuse("Invalid plug-in catalog JSON.");
    return result;
}

juce::var readGuardedJsonFile(const juce::File& file)
{
    return parseGuardedJsonText(readBoundedFile(file));
}

} // namespace quillvane
