/*
 * Tests the phrase-position helpers. formatPhrasePosition writes a position divided by a scale as
 * decimal text. parseNonnegativeNumber reads a plain decimal number. parsePhrasePosition reads
 * either a whole position (scale 1) or a scaled decimal that is rounded and checked against the
 * recording's length. Refusals are compared by their message text, and a final test checks that
 * none of these helpers follow the process's numeric locale.
 */
#include "recording/comps/PhrasePositions.h"

#include "document/recordings/RecordingState.h"
#include "document/recordings/RecordingStateError.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Runs the call and returns the message of any RecordingStateError it throws. It returns an empty
// string when the call finishes normally, so a missing refusal shows up as a failed comparison.
// Other exception types pass through.
std::string refusalOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return {};
}

// Builds a default group with only its length set, which is the only property these tests vary.
RecordingGroup groupOfLength(std::uint64_t length)
{
    RecordingGroup group;
    group.length = length;
    return group;
}

// The text is position divided by scale, for example 72000 / 48000 gives "1.5". A fraction such as
// 1/3 stops at fifteen significant digits. A whole quotient keeps every digit, even the twenty of
// the largest 64-bit value.
TEST(FormatPhrasePosition, WritesWholePositionsOrUpToFifteenSignificantDigits)
{
    const struct
    {
        std::uint64_t position;
        double scale;
        const char* text;
    } cases[] = {
        { 48'000, 48'000, "1" }, { 72'000, 48'000, "1.5" },
        { 480, 960, "0.5" },     { 1, 3, "0.333333333333333" },
        { 0, 960, "0" },         { 18'446'744'073'709'551'615u, 1, "18446744073709551615" },
        { 7, 1, "7" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPhrasePosition(c.position, c.scale), c.text);
}

// Surrounding whitespace, a missing leading digit and "-0" are accepted, and "-0" comes back as
// positive zero. Overflowing exponents, nan and inf, trailing units, a comma separator, hex and a
// doubled dot or sign are all refused with the same message.
TEST(ParseNonnegativeNumber, ReadsOnlyAWholeFiniteNonnegativeNumber)
{
    const struct
    {
        const char* text;
        double value;
    } accepted[] = {
        { "1000", 1000 }, { "0", 0 }, { "0.0", 0 }, { ".5", 0.5 }, { "  5 \t", 5 }, { "-0", 0 }
    };
    for (const auto& c : accepted)
        EXPECT_EQ(parseNonnegativeNumber(c.text), c.value) << c.text;
    EXPECT_FALSE(std::signbit(parseNonnegativeNumber("-0")));

    for (const char* text : { "-1", "1e999", "nan", "inf", "5 s", "", "   ", "1,5", "0x10", "5..", "--1" })
        EXPECT_EQ(refusalOf([&] { (void)parseNonnegativeNumber(text); }),
                  "Enter a finite nonnegative number.")
            << '"' << text << '"';
}

// With scale 1 only bare digits count: leading zeros and surrounding spaces pass, but a sign or a
// decimal point does not. The length itself is allowed (96000 passes, 96001 does not). Values past
// the 64-bit range are refused rather than wrapped.
TEST(ParsePhrasePosition, WholePositionsAreDigitsWithinTheRecording)
{
    const auto group = groupOfLength(96'000);
    EXPECT_EQ(parsePhrasePosition("007", group, 1), 7u);
    EXPECT_EQ(parsePhrasePosition(" 96000 ", group, 1), 96'000u);
    const std::string refused = "Enter a whole source frame or musical tick within this recording.";
    for (const char* text :
         { "+5", "5.0", "-1", "", "96001", "18446744073709551616", "99999999999999999999", "1 2" })
        EXPECT_EQ(refusalOf([&] { (void)parsePhrasePosition(text, group, 1); }), refused) << text;

    const auto whole = groupOfLength(18'446'744'073'709'551'615u);
    EXPECT_EQ(parsePhrasePosition("18446744073709551615", whole, 1), 18'446'744'073'709'551'615u);
    EXPECT_EQ(refusalOf([&] { (void)parsePhrasePosition("18446744073709551616", whole, 1); }), refused);
}

TEST(ParsePhrasePosition, ScaledPositionsRoundAndMayReachHalfAPositionPastTheEnd)
{
    const auto group = groupOfLength(96'000);
    const struct
    {
        const char* text;
        double scale;
        std::uint64_t position;
    } cases[] = {
        { "100.0004166666667", 960, 96'000 }, // length + 0.4
        { "1.5", 48'000, 72'000 },
        { "0.5", 960, 480 },
        { "0.0005", 1'000, 1 }, // a half rounds away from zero
        { "2", 48'000, 96'000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePhrasePosition(c.text, group, c.scale), c.position) << c.text;

    const std::string beyond = "The phrase position exceeds this recording.";
    EXPECT_EQ(refusalOf([&] { (void)parsePhrasePosition("100.000625", group, 960); }),
              beyond); // length + 0.6
    // 1e300 × 1e10 is past the range of a double, yet it is reported as exceeding the recording,
    // not as a bad number.
    EXPECT_EQ(refusalOf([&] { (void)parsePhrasePosition("1e300", group, 1e10); }), beyond);
    EXPECT_EQ(refusalOf([&] { (void)parsePhrasePosition("5 s", group, 960); }),
              "Enter a finite nonnegative number.");
}

TEST(PhrasePositions, IgnoreTheUsersLocale)
{
    // The query result is copied into a string at once because a later setlocale call may
    // overwrite the buffer it points to.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before == nullptr ? "C" : before;
    // The German locale writes decimals with a comma, so a helper that followed the locale would
    // produce or expect "1,5".
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    EXPECT_EQ(formatPhrasePosition(72'000, 48'000), "1.5");
    EXPECT_EQ(parseNonnegativeNumber("1.5"), 1.5);
    // Both the C++ global locale and the C numeric locale are reset so later tests run under the
    // usual settings.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
