#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{

struct RoutingNode;
struct Song;
struct Track;

// The lookups every bounce step shares. They compare ids byte for byte and take the first match;
// a missing source means the song changed since the bounce was chosen, which they refuse with
// std::runtime_error.
[[nodiscard]] const Track& findBounceTrack(const Song& song, std::string_view trackId);
[[nodiscard]] std::int32_t bounceTrackIndex(const Song& song, std::string_view trackId);
[[nodiscard]] const RoutingNode& findBounceRoutingNode(const Song& song, std::string_view nodeId);

// The base of a stem's name: "Track" for an empty name; a long name cut to at most 220 bytes at a
// character boundary, so that file and track names built from it stay short and valid UTF-8.
[[nodiscard]] std::string bounceStemName(std::string_view name);

// The last tick that starts at or before `seconds` (the rounded tick, stepped back when rounding
// went past the time), clamped to the arrangement.
[[nodiscard]] std::int64_t tickAtOrBeforeSeconds(const Song& song, double seconds);
[[nodiscard]] double songEndSeconds(const Song& song);

} // namespace quillvane
