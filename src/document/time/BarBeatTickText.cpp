/*
 * Parses a typed bar.beat.tick position into an absolute tick. The text is split on dots into at
 * most three trimmed signed integers, with beat and tick defaulting to 1 and 0. The song's meter
 * map then turns bar and beat into ticks, and checks that beat and tick fit the bar and that the
 * result does not pass the arrangement end.
 */
#include "document/time/BarBeatTickText.h"

#include "document/model/Song.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace quillvane
{
namespace
{

// Upper limit on the typed bar, applied before the map is asked; it keeps bar - 1 exact in the
// int32 cast below.
constexpr std::int64_t maxBar = 1'920'001;

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One field: blanks trimmed, then an optional minus sign and digits only, within 64 bits.
std::int64_t readField(std::string_view field)
{
    while (!field.empty() && isBlank(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && isBlank(field.back()))
        field.remove_suffix(1);
    // A leading minus is accepted so that "-1" reads as a number and is refused by the range
    // check's own message, not as non-numeric.
    const std::size_t digitsFrom = !field.empty() && field.front() == '-' ? 1 : 0;
    bool digitsOnly = field.size() > digitsFrom;
    for (std::size_t i = digitsFrom; i < field.size(); ++i)
        digitsOnly = digitsOnly && field[i] >= '0' && field[i] <= '9';
    std::int64_t value = 0;
    if (digitsOnly)
    {
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        digitsOnly = error == std::errc() && end == field.data() + field.size();
    }
    if (!digitsOnly)
        throw std::invalid_argument("Enter a numeric recording position.");
    return value;
}

} // namespace

std::int64_t parseBarBeatTick(const Song& song, std::string_view text)
{
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    for (;;)
    {
        const auto stop = text.find('.');
        if (count == fields.size())
            throw std::invalid_argument("Enter a recording position as bar.beat.tick.");
        fields[count++] = text.substr(0, stop);
        if (stop == std::string_view::npos)
            break;
        text.remove_prefix(stop + 1);
    }

    const std::int64_t bar = readField(fields[0]);
    const std::int64_t beat = count > 1 ? readField(fields[1]) : 1;
    const std::int64_t tick = count > 2 ? readField(fields[2]) : 0;
    if (bar < 1 || bar > maxBar || beat < 1 || tick < 0)
        throw std::invalid_argument("Bars and beats start at one; ticks start at zero.");

    const auto map = song.meterMap();
    const std::int64_t barStart = map->tickAtBar(static_cast<std::int32_t>(bar - 1));
    const std::int64_t beatLength = map->beatLengthAt(barStart);
    const std::int64_t beats = map->pointAt(barStart).numerator;
    if (beat > beats || tick >= beatLength)
        throw std::invalid_argument("That beat or tick is outside the selected bar.");

    // beat <= numerator (at most 64) and tick < beat length keep this far from overflowing.
    const std::int64_t position = barStart + (beat - 1) * beatLength + tick;
    // The second test refuses a tick past the bar's real end, which a meter change inside the bar
    // can make shorter than beats times beat length.
    if (position > arrangementEndTick(song) || position >= map->nextBarStart(barStart))
        throw std::invalid_argument("Choose a recording position inside the arrangement, including its end.");
    return position;
}

} // namespace quillvane
