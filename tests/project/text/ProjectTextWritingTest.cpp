/*
 * Tests how the project text writer formats fields: reals, integers, booleans, quoted text and
 * whole record lines. Each test builds output through writtenBy, which hands a stream to a lambda
 * and returns the text written to it. Some tests read that text back with projectTextInput and the
 * matching readers, so the writer and reader are checked as a pair. One test gives the stream a
 * foreign locale and altered format flags and expects prepareProjectTextOutput to restore the
 * plain format.
 */
#include "project/text/ProjectTextWriting.h"

#include "project/support/ProjectTextTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::projectTextInput;
using test::writtenBy;

TEST(ProjectTextWriting, WritesRealsWithSeventeenSignificantDigits)
{
    struct Case
    {
        float real32;
        const char* expected;
    };
    // 0.7f is not exact in binary, so its float value shows digits beyond the seventh once written
    // to seventeen places. 120 is exact and is written with no fraction or exponent. The tiny
    // value switches to exponent form, and negative zero keeps its sign.
    const Case cases[] = {
        { 0.7f, " 0.69999998807907104" },
        { 120.0f, " 120" },
        { 0.00001f, " 9.9999997473787516e-06" },
        { -0.0f, " -0" },
    };
    for (const auto& item : cases)
        EXPECT_EQ(writtenBy([&](std::ostream& out) { writeReal32Field(out, item.real32); }), item.expected);
    EXPECT_EQ(writtenBy([](std::ostream& out) { writeReal64Field(out, 120.0); }), " 120");
    // As a double, 0.1 also needs all seventeen digits to read back as the same value.
    EXPECT_EQ(writtenBy([](std::ostream& out) { writeReal64Field(out, 0.1); }), " 0.10000000000000001");
}

TEST(ProjectTextWriting, FramesRecordsWithLineFeedsAndSingleSpaces)
{
    const auto text = writtenBy(
        [](std::ostream& out)
        {
            // Fields join the current line and the record line is closed before "items"; the
            // header, count and END each take a whole line.
            writeProjectTextHeader(out, 14);
            writeKeyword(out, "record");
            writeInt32Field(out, -3);
            // The largest 32-bit and 64-bit unsigned values and a signed value beyond 32 bits
            // check for lost width or a stray sign.
            writeUInt32Field(out, 4'294'967'295u);
            writeInt64Field(out, -9'000'000'000);
            writeUInt64Field(out, 18'446'744'073'709'551'615u);
            // Booleans are written as 1 and 0, and an empty text as two quotes.
            writeBooleanField(out, true);
            writeBooleanField(out, false);
            writeTextField(out, "");
            writeCountLine(out, "items", 2);
            writeProjectTextEnd(out);
        });
    EXPECT_EQ(text, "QUILLVANE_PROJECT 14\nrecord -3 4294967295 -9000000000 18446744073709551615 1 0 \"\"\n"
                    "items 2\nEND\n");
}

TEST(ProjectTextWriting, QuotesOnlyQuotesAndBackslashes)
{
    // Quotes and a backslash need escaping, while the line feed, carriage return, tab and control
    // byte must pass through raw inside the quotes.
    const std::string text = "say \"hi\"\\\n\r\t\x01 end";
    const auto written = writtenBy([&](std::ostream& out) { writeQuotedText(out, text); });
    EXPECT_EQ(written, "\"say \\\"hi\\\"\\\\\n\r\t\x01 end\"");
    auto in = projectTextInput(written);
    // Reading the quoted form back must restore the original bytes, raw control characters
    // included.
    EXPECT_EQ(readText(in), text);
}

// A locale that would write 1.234.567,5 and "true".
struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Grouping by three would put the thousands separator into every integer and fixed-point real
    // of seven digits here.
    std::string do_grouping() const override { return "\3"; }
};

TEST(ProjectTextWriting, AGivenStreamIsSetToTheFormatWhateverItsSettings)
{
    // The locale is set globally as well as on the stream, so falling back to the global locale
    // would also show. The old global locale is restored before checking, so later tests run under
    // it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    std::ostringstream out;
    out.imbue(std::locale());
    // Hex, a forced plus sign, word booleans and fixed two-place precision would each change the
    // output if they were left in place.
    out << std::hex << std::showpos << std::boolalpha << std::fixed << std::setprecision(2);
    prepareProjectTextOutput(out);
    writeReal64Field(out, 1234567.5);
    writeInt32Field(out, 1234567);
    writeBooleanField(out, true);
    writeUInt64Field(out, 255);
    std::locale::global(previous);
    // Expected: no grouping, a dot decimal point, no plus sign, decimal 255 rather than ff, and 1
    // for true.
    EXPECT_EQ(out.str(), " 1234567.5 1234567 1 255");
}

// Every real the writer produces must read back as the identical value: normal, subnormal,
// extreme and negative-zero values, and a spread of random bit patterns.
TEST(ProjectTextWriting, RealsReadBackBitIdentically)
{
    // Hand-picked edges: the smallest subnormals of both signs, the smallest normal, the largest
    // subnormal just below it (nextafter toward zero), and the finite extremes.
    std::vector<float> floats = { 0.7f,
                                  -0.0f,
                                  std::numeric_limits<float>::denorm_min(),
                                  -std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::min(),
                                  std::nextafter(std::numeric_limits<float>::min(), 0.0f),
                                  std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::lowest() };
    std::vector<double> doubles = { 0.1,
                                    -0.0,
                                    std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::min(),
                                    std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                    std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::lowest() };
    // A fixed seed gives the same random patterns on every run, so a failure repeats.
    std::mt19937_64 random(20260911);
    while (floats.size() < 20'000)
    {
        // Random bit patterns reach every exponent range. Infinities and NaNs are skipped, so only
        // finite values are tested.
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value))
            floats.push_back(value);
    }
    while (doubles.size() < 20'000)
    {
        const auto value = std::bit_cast<double>(random());
        if (std::isfinite(value))
            doubles.push_back(value);
    }

    const auto text = writtenBy(
        [&](std::ostream& out)
        {
            for (const float value : floats)
                writeReal32Field(out, value);
            for (const double value : doubles)
                writeReal64Field(out, value);
        });
    auto in = projectTextInput(text);
    // Values are read back in the order written. Comparing bit patterns rather than values tells
    // -0 from +0, and ASSERT stops at the first mismatch and prints it.
    for (const float value : floats)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(readReal32(in)), std::bit_cast<std::uint32_t>(value)) << value;
    for (const double value : doubles)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(readReal64(in)), std::bit_cast<std::uint64_t>(value)) << value;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
