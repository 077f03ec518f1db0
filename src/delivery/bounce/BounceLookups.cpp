/*
 * Shared bounce helpers: id lookups that refuse a vanished source, the trimming of stem names, and
 * seconds/tick conversions built on the song's own conversions.
 */
#include "delivery/bounce/BounceLookups.h"

#include "document/model/Song.h"

#include <cstddef>
#include <stdexcept>

namespace quillvane
{

namespace
{

constexpr std::size_t maximumStemNameBytes = 220;

bool isContinuationByte(char byte) noexcept
{
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

} // namespace

const Track& findBounceTrack(const Song& song, std::string_view trackId)
{
    if (const Track* track = song.findTrack(trackId))
        return *track;
    throw std::runtime_error("A selected bounce track no longer exists.");
}

// The position in song.tracks, for steps that address a track by index; it gives the same refusal
// as findBounceTrack.
std::int32_t bounceTrackIndex(const Song& song, std::string_view trackId)
{
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
        if (song.tracks[index].id == trackId)
            return static_cast<std::int32_t>(index);
    throw std::runtime_error("A selected bounce track no longer exists.");
}

const RoutingNode& findBounceRoutingNode(const Song& song, std::string_view nodeId)
{
    if (const RoutingNode* node = song.findRoutingNode(nodeId))
        return *node;
    throw std::runtime_error("A selected bounce bus or return no longer exists.");
}

std::string bounceStemName(std::string_view name)
{
    if (name.empty())
        return "Track";
    if (name.size() <= maximumStemNameBytes)
        return std::string(name);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back over them lands on the
    // lead byte of the character that straddles the cut, which is then dropped whole. A three-byte
    // character at bytes 219 to 221 has a continuation byte at 220 and its lead at 219, so 219
    // bytes are kept.
    std::size_t length = maximumStemNameBytes;
    while (length > 0 && isContinuationByte(name[length]))
        --length;
    return std::string(name.substr(0, length));
}

std::int64_t tickAtOrBeforeSeconds(const Song& song, double seconds)
{
    const std::int64_t tick = song.tickAtSeconds(seconds);
    if (tick > 0 && seconds < secondsAtTick(song, tick))
        return tick - 1;
    return tick;
}

double songEndSeconds(const Song& song)
{
    return secondsAtTick(song, arrangementEndTick(song));
}

} // namespace quillvane
