#pragma once

#include "document/model/ArrangementRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillvane
{
struct Song;
struct Track;
} // namespace quillvane

namespace quillvane::desktop
{

// The pure rules of the marker and loop commands.

inline constexpr std::uint32_t newMarkerColour = 0xB73B52;

// The marker "Add marker at playhead" makes at `tick`: a fresh 32-digit hexadecimal id, named
// "Marker " and the number of markers plus one. None at or past the arrangement's end.
[[nodiscard]] std::optional<Marker> newMarkerAt(const Song& song, std::int64_t tick);

// The range the loop plays: the custom loop, else the whole arrangement.
[[nodiscard]] TimelineLoopRange effectiveLoopRange(const Song& song);

// The range of the clip with id `clipId` on `track` (its MIDI clips first, then its audio
// clips; the last match wins); none without a match or for an empty range.
[[nodiscard]] std::optional<TimelineLoopRange> clipLoopRange(const Song& song, const Track& track,
                                                             std::string_view clipId);

// The union of the selected clips' ranges (pairs of track id and clip id); none when no
// selected clip has a range.
[[nodiscard]] std::optional<TimelineLoopRange>
selectedClipsLoopRange(const Song& song, const std::vector<std::pair<std::string, std::string>>& selection);

// The loop range dialog's texts read as bar.beat.tick positions; the end must follow the start.
[[nodiscard]] TimelineLoopRange loopRangeFromTexts(const Song& song, std::string_view startText,
                                                   std::string_view endText);

// The loop ruler's tooltip: whether looping is on and the range it plays.
[[nodiscard]] std::string loopTooltipText(const Song& song, bool loopEnabled);

} // namespace quillvane::desktop
