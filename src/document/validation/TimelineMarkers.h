#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillvane
{

// Rules for the song's timeline markers and custom loop range; Song::validateTimelineMarkers
// applies them to a whole song (at most 256 markers with unique ids, each before the song's end
// with a 24-bit colour; a loop range that is a nonempty part of the song).

inline constexpr std::size_t maxTimelineMarkers = 256;
inline constexpr std::size_t maxMarkerTextBytes = 256;
inline constexpr std::uint32_t maxMarkerColor = 0xFFFFFF;

// The rule for a marker's id and for its name: 1 to 256 bytes of well-formed UTF-8 without NUL.
// Throws std::runtime_error "Marker IDs and names must contain 1–256 UTF-8 bytes.", "Marker text
// cannot contain NUL bytes." or "Marker text must contain valid UTF-8.".
void validateMarkerText(std::string_view text);

} // namespace quillvane
