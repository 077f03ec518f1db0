#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{

struct RecordingGroup;

// The phrase fields of the take editor. A scale of 1 shows whole source frames or musical
// ticks; any other scale is the number of positions per shown unit (the group's sample rate for
// seconds, 960 for quarter notes). Numbers are read and written in the classic locale, whatever
// the user's, so a typed value means the same everywhere.

// The position as the field shows it: an integer at scale 1, else position / scale with up to 15
// significant digits and no trailing zeros ("1.5", "0.333333333333333").
[[nodiscard]] std::string formatPhrasePosition(std::uint64_t position, double scale);

// A finite number of at least 0 (a negative zero reads as 0), surrounding white space allowed,
// nothing else ("Enter a finite nonnegative number.").
[[nodiscard]] double parseNonnegativeNumber(std::string_view text);

// A typed position within the group. At scale 1 only decimal digits within the group's length
// ("Enter a whole source frame or musical tick within this recording."); otherwise the number
// times the scale rounded to the nearest position, where up to half a position past the end
// still means the end ("The phrase position exceeds this recording.").
[[nodiscard]] std::uint64_t parsePhrasePosition(std::string_view text, const RecordingGroup& group,
                                                double scale);

} // namespace quillvane
