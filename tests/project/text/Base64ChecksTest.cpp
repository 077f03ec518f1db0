/*
 * Tests the canonical Base64 helpers: canonicalBase64Size measuring the decoded size under a
 * limit, the fixed plug-in state limit, and base64Value's mapping of every byte value. measure
 * turns a std::runtime_error into its message. Each table case is then compared on both size and
 * message, which pins which rule fires first.
 */
#include "project/text/Base64Checks.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr std::uint64_t sixteenMiB = 16u * 1024u * 1024u;

// When the text is refused, the size stays 0 and error holds the message.
struct Outcome
{
    std::uint64_t size = 0;
    std::string error;
};

Outcome measure(std::string_view text, std::uint64_t limit)
{
    try
    {
        return { canonicalBase64Size(text, limit), {} };
    }
    catch (const std::runtime_error& error)
    {
        return { 0, error.what() };
    }
}

TEST(CanonicalBase64Size, MeasuresAndRefusesInRuleOrder)
{
    const std::string padding = "Binary data has noncanonical Base64 padding.";
    const std::string invalid = "Binary data contains invalid Base64.";
    struct Case
    {
        std::string text;
        std::uint64_t limit;
        std::uint64_t size;
        std::string error;
    };
    // The decoded size is three bytes per four-character group minus one per '='; for example, 8
    // characters with two '=' give 6 − 2 = 4. The cases cover padding with nonzero trailing bits,
    // lengths that are not a multiple of four, misplaced '=', and foreign characters. The
    // "!!!!!!!!" case shows that the encoded length is compared with the limit before any
    // character is checked.
    const Case cases[] = {
        { "", sixteenMiB, 0, "" },
        { "QQ==", sixteenMiB, 1, "" },
        { "QUI=", sixteenMiB, 2, "" },
        { "QUJD", sixteenMiB, 3, "" },
        { "QUJDRA==", sixteenMiB, 4, "" },
        { "+/+/", sixteenMiB, 3, "" },
        { "QR==", sixteenMiB, 0, padding },
        { "QUJ=", sixteenMiB, 0, padding },
        { "QUJ", sixteenMiB, 0, "Binary state must be canonical padded Base64." },
        { "QUJD\n", sixteenMiB, 0, "Binary state must be canonical padded Base64." },
        { "QU=D", sixteenMiB, 0, invalid },
        { "Q===", sixteenMiB, 0, invalid },
        { "====", sixteenMiB, 0, invalid },
        { "QU D", sixteenMiB, 0, invalid },
        { "QUJ-", sixteenMiB, 0, invalid },
        { "QUJD", 3, 3, "" },
        { "QUJD", 2, 0, "Decoded binary data exceeds its size limit." },
        { "QUJDRA==", 1, 0, "Encoded binary data exceeds its decoded size limit." },
        { "!!!!!!!!", 1, 0, "Encoded binary data exceeds its decoded size limit." },
        { "QQ==", 0, 0, "Encoded binary data exceeds its decoded size limit." },
        { "", 0, 0, "" },
        { "QUJD", std::numeric_limits<std::uint64_t>::max(), 3, "" },
    };
    for (const Case& c : cases)
    {
        const Outcome outcome = measure(c.text, c.limit);
        EXPECT_EQ(outcome.error, c.error) << '"' << c.text << "\" limit " << c.limit;
        EXPECT_EQ(outcome.size, c.size) << '"' << c.text << "\" limit " << c.limit;
    }
}

// 22,369,624 is 4 × ceil(16,777,216 / 3) = 4 × 5,592,406. Those groups hold 16,777,218 bytes, and
// two '=' bring that down to exactly 16,777,216. Appending one more group goes past the limit.
TEST(CanonicalBase64Size, PluginStateLimitIsSixteenMiB)
{
    // 16 MiB decodes from 22,369,624 characters (the last group padded with two "=").
    std::string largest(22369624, 'A');
    largest[largest.size() - 2] = '=';
    largest[largest.size() - 1] = '=';
    EXPECT_EQ(pluginStateBase64Size(largest), sixteenMiB);
    largest.append("AAAA");
    EXPECT_THROW((void)pluginStateBase64Size(largest), std::runtime_error);
}

// For all 256 char values, base64Value must equal the position in the standard alphabet, or -1
// outside it, including '=' and bytes above 127.
TEST(Base64Value, MatchesTheStandardAlphabet)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int c = 0; c < 256; ++c)
    {
        const char character = static_cast<char>(c);
        const std::size_t index = alphabet.find(character);
        const int expected = index == std::string::npos ? -1 : static_cast<int>(index);
        EXPECT_EQ(base64Value(character), expected) << c;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
