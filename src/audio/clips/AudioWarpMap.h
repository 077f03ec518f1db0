#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

// The warp map of a tempo-following clip: its confirmed marker list pins frames of the original
// recording to musical ticks of the original's musical range, and between markers the map is
// linear. An empty list means one straight line over the retained window. The maps read only
// `warpMarkers`; `renderedWarpMarkers` is the list the current render was made with.
//
// The queries assume a block that passes validateAudioWarpMaps (markers strictly rising in
// both coordinates). Arguments beyond the first or last marker extrapolate along the end
// segments rather than clamp, so a trim that reaches past an end can be detected.
[[nodiscard]] double warpFrameAtTick(const AudioClipTempoFollow& block, double tick) noexcept;
[[nodiscard]] double warpTickAtFrame(const AudioClipTempoFollow& block, double sourceFrame) noexcept;

// Marker counts, the original source, both lists and the downbeat.
void validateAudioWarpMaps(const AudioClipTempoFollow& block);

// The same rules under the name the document and the project format use.
void validateTempoFollowTiming(const AudioClipTempoFollow& block);

// One list: at least two markers, unique bounded ids, strictly rising ticks and frames inside
// the original; with `requireEndpoints` also first and last on the retained window's ends.
void validateAudioWarpMap(const AudioClipTempoFollow& block, const std::vector<AudioWarpMarker>& markers,
                          bool requireEndpoints);

// `warpMarkers`, or the two pinned default endpoints "warp-start" and "warp-end" when empty.
[[nodiscard]] std::vector<AudioWarpMarker> audioWarpMarkersOrEndpoints(const AudioClipTempoFollow& block);

// Forgets the current render (its marker copy and plan), which makes the clip's render stale.
void clearRenderedWarp(AudioClipTempoFollow& block) noexcept;

// A range of frames of an audio source.
struct AudioFrameRange
{
    std::uint64_t startFrame = 0;
    std::uint64_t frameCount = 0;

    bool operator==(const AudioFrameRange&) const = default;
};

// The frames of the original recording that the clip's musical range covers.
[[nodiscard]] AudioFrameRange tempoFollowSourceRange(const AudioClipTempoFollow& block);

} // namespace quillvane
