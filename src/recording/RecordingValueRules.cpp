/*
 * Implements the shared value rules for recording fields: UTF-8 texts with byte-length bounds,
 * lower-case UUID and SHA-256 forms, numeric ranges and overflow-free spans. Each rule only
 * inspects its arguments and throws on the first broken condition. Every rule throws
 * RecordingStateError except requireRecordingCapacity, which throws RecordingStateCapacityError.
 */
#include "recording/RecordingValueRules.h"

#include "platform/Utf8.h"
#include "recording/RecordingStateError.h"

#include <cstddef>

namespace quillvane
{

bool isValidRecordingUtf8(std::string_view bytes) noexcept
{
    return platform::isValidUtf8(bytes);
}

bool isValidUtf8(std::string_view bytes) noexcept
{
    return platform::isValidUtf8(bytes);
}

namespace
{
constexpr std::size_t uuidLength = 36;

bool isUuidSeparatorPosition(std::size_t position) noexcept
{
    return position == 8 || position == 13 || position == 18 || position == 23;
}

bool isLowerHexDigit(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

void requireUtf8Text(std::string_view text, std::size_t minBytes, std::size_t maxBytes)
{
    // NUL is valid UTF-8, so it is refused separately; the lengths are counted in bytes, not
    // characters.
    if (text.size() < minBytes || text.size() > maxBytes || text.find('\0') != std::string_view::npos ||
        !isValidRecordingUtf8(text))
        throw RecordingStateError("Invalid recording UTF-8 text or text length.");
}
} // namespace

void requireRecordingUuid(std::string_view text)
{
    if (text.size() != uuidLength)
        throw RecordingStateError("Recording identity must be a lowercase UUID.");
    bool anyNonZeroDigit = false;
    for (std::size_t i = 0; i < uuidLength; ++i)
    {
        const char c = text[i];
        // The form is 8, 4, 4, 4 and 12 digits, with hyphens at offsets 8, 13, 18 and 23.
        if (isUuidSeparatorPosition(i))
        {
            if (c != '-')
                throw RecordingStateError("Invalid recording UUID separator.");
            continue;
        }
        // Upper-case hex is refused, so each identity has only one spelling.
        if (!isLowerHexDigit(c))
            throw RecordingStateError("Recording UUID must use lowercase hexadecimal.");
        anyNonZeroDigit = anyNonZeroDigit || c != '0';
    }
    // Hyphens are never counted, so only a text whose 32 digits are all '0' is refused.
    if (!anyNonZeroDigit)
        throw RecordingStateError("Recording identity cannot be the zero UUID.");
}

void requireRecordingSha256(std::string_view text)
{
    // 64 lower-case hex digits, the 32 bytes of a SHA-256 digest.
    if (text.size() != 64)
        throw RecordingStateError("Invalid recording SHA-256.");
    for (const char c : text)
    {
        if (!isLowerHexDigit(c))
            throw RecordingStateError("Invalid recording SHA-256.");
    }
}

void requireRecordingText(std::string_view text)
{
    requireUtf8Text(text, 0, 1024);
}

void requireRecordingName(std::string_view text)
{
    requireUtf8Text(text, 1, 4096);
}

void requireRecordingSampleRate(std::uint64_t sampleRate)
{
    if (sampleRate < minRecordingSampleRate || sampleRate > maxRecordingSampleRate)
        throw RecordingStateError("Recording sample rate must be 8000 through 192000.");
}

void requireRecordingTick(std::uint64_t tick)
{
    if (tick > recordingTimelineCeilingTicks)
        throw RecordingStateError("Recording tick exceeds the timeline ceiling.");
}

void requireExactJsonInteger(std::uint64_t value)
{
    if (value > maxExactJsonInteger)
        throw RecordingStateError("Recording integer exceeds the exact JSON range.");
}

void requireRecordingSpan(std::uint64_t start, std::uint64_t length, std::uint64_t total, const char* message)
{
    // start is checked first so total - start cannot wrap. With total 100, start 90 and length 20,
    // 20 > 10 throws.
    if (start > total || length > total - start)
        throw RecordingStateError(message);
}

void requireRecordingRule(bool condition, const char* message)
{
    if (!condition)
        throw RecordingStateError(message);
}

void requireRecordingCapacity(bool condition, const char* message)
{
    // The same test as requireRecordingRule; the exception type lets callers tell a count or size
    // limit from a malformed value.
    if (!condition)
        throw RecordingStateCapacityError(message);
}

} // namespace quillvane
