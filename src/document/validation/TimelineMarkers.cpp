/*
 * Checks marker IDs, names, ticks and colours and the loop range of a song, throwing
 * std::runtime_error at the first rule broken.
 */
#include "document/validation/TimelineMarkers.h"

#include "document/model/Song.h"
#include "platform/Utf8.h"

#include <stdexcept>

namespace quillvane
{

void validateMarkerText(std::string_view text)
{
    // Length is counted in bytes, so a 100-character name of three-byte characters fails.
    if (text.empty() || text.size() > maxMarkerTextBytes)
        throw std::runtime_error("Marker IDs and names must contain 1–256 UTF-8 bytes.");
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("Marker text cannot contain NUL bytes.");
    if (!platform::isValidUtf8(text))
        throw std::runtime_error("Marker text must contain valid UTF-8.");
}

void Song::validateTimelineMarkers() const
{
    if (markers.size() > maxTimelineMarkers)
        throw std::runtime_error("The project supports at most 256 timeline markers.");
    // The end tick bounds both the markers and the loop range.
    const auto endTick = arrangementEndTick(*this);
    for (std::size_t index = 0; index < markers.size(); ++index)
    {
        const auto& marker = markers[index];
        validateMarkerText(marker.id);
        validateMarkerText(marker.name);
        // A quadratic scan of earlier markers; the 256-marker limit above keeps it to at most
        // 32,640 comparisons.
        for (std::size_t earlier = 0; earlier < index; ++earlier)
            if (markers[earlier].id == marker.id)
                throw std::runtime_error("Timeline marker IDs must be unique.");
        // A marker exactly at the end tick is refused, while the loop's end may equal it.
        if (marker.tick < 0 || marker.tick >= endTick)
            throw std::runtime_error("Timeline markers must lie before the song's end.");
        if (marker.color > maxMarkerColor)
            throw std::runtime_error("Timeline marker color must be a 24-bit RGB value.");
    }
    if (loopRange.has_value() &&
        !(loopRange->start >= 0 && loopRange->start < loopRange->end && loopRange->end <= endTick))
        throw std::runtime_error("The custom loop must be a nonempty range inside the song.");
}

} // namespace quillvane
