/*
 * Converts phrase positions between stored whole frames or ticks and the text the take editor's
 * fields show, always in the classic locale. At scale 1 text is plain decimal digits, formatted
 * exactly and parsed digit by digit with an overflow check. At any other scale the value passes
 * through a double: divided by the scale to show it, and multiplied by it and rounded to read it
 * back, with half a position of slack at the end.
 */
#include "recording/comps/PhrasePositions.h"

#include "document/recordings/RecordingState.h"
#include "document/recordings/RecordingStateError.h"

#include <cmath>
#include <ios>
#include <limits>
#include <locale>
#include <sstream>

namespace quillvane
{
namespace
{

bool isBlank(char c)
{
    // The six classic white-space characters, as a fixed set that no locale can change.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string formatPhrasePosition(std::uint64_t position, double scale)
{
    // std::to_string is exact for every 64-bit position, while the double path below loses whole
    // units above 2^53.
    if (scale == 1.0)
        return std::to_string(position);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Default float format with precision 15 gives up to 15 significant digits without trailing
    // zeros: 48000 at scale 96000 prints "0.5".
    out.precision(15);
    out << static_cast<double>(position) / scale;
    return out.str();
}

double parseNonnegativeNumber(std::string_view text)
{
    const auto body = trimmed(text);
    std::istringstream in { std::string(body) };
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> std::noskipws >> value;
    // After the number, get() must reach end of input, so "1 2" or "3x" is refused; isfinite
    // catches infinities and NaN the stream may accept.
    if (body.empty() || in.fail() || in.get() != std::istringstream::traits_type::eof() ||
        !std::isfinite(value) || value < 0.0)
        throw RecordingStateError("Enter a finite nonnegative number.");
    // A negative zero passes the value < 0.0 test and compares equal to 0.0, so it comes back as
    // +0.0.
    return value == 0.0 ? 0.0 : value;
}

std::uint64_t parsePhrasePosition(std::string_view text, const RecordingGroup& group, double scale)
{
    if (scale != 1.0)
    {
        const double position = parseNonnegativeNumber(text) * scale;
        // With length 1000, 1000.4 rounds to 1000 and 1000.5 rounds to 1001, which the clamp below
        // turns into 1000; 1000.6 is refused here.
        if (!std::isfinite(position) || position > static_cast<double>(group.length) + 0.5)
            throw RecordingStateError("The phrase position exceeds this recording.");
        const double rounded = std::round(position);
        if (rounded >= static_cast<double>(group.length))
            return group.length;
        return static_cast<std::uint64_t>(rounded);
    }

    const auto digits = trimmed(text);
    const auto refuse = []
    { throw RecordingStateError("Enter a whole source frame or musical tick within this recording."); };
    if (digits.empty())
        refuse();
    std::uint64_t value = 0;
    constexpr auto maximum = std::numeric_limits<std::uint64_t>::max();
    // No sign is accepted, so "+5" and "-0" are refused; leading zeros are allowed.
    for (const char c : digits)
    {
        if (c < '0' || c > '9')
            refuse();
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit fits only when value <= (max - digit) / 10: for value
        // 1844674407370955161 digit 5 passes and digit 6 is refused.
        if (value > (maximum - digit) / 10)
            refuse();
        value = value * 10 + digit;
    }
    // The group's length itself is allowed, as the end position.
    if (value > group.length)
        refuse();
    return value;
}

} // namespace quillvane
