#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

struct Song;

// What an edge-stretch drag of a plain clip would do.
struct AudioClipEdgeStretch
{
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;     // the tick at the new end time
    std::uint64_t frameCount = 0; // of the stretched audio, at the source's rate
    double ratio = 1.0;           // frameCount / the clip's frame count

    bool operator==(const AudioClipEdgeStretch&) const = default;
};

// Every check of a plain clip's stretch to `tick`, changing nothing. The edge that is not
// dragged keeps its time; the audio keeps all of its content and its pitch, between half and
// twice its length. Refusals are std::invalid_argument.
[[nodiscard]] AudioClipEdgeStretch planAudioClipEdgeStretch(const Song& song, int trackIndex,
                                                            const std::string& clipId, std::int64_t tick,
                                                            bool startEdge);

// Moves the start or end edge of the clip to `tick`, stretching its audio to fill the new span
// without changing pitch, and records a processing step that reverts it. A plain clip gets new
// media that plays forwards; a tempo-following clip gets the new musical start and length and is
// rendered again. Stale tempo renders of the song are refreshed and committed with the result.
// An edge dropped where it is commits nothing. Runs to the end once started (no cancel); a
// failure leaves the song unchanged and deletes the media written so far.
void stretchAudioClipEdge(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick,
                          bool startEdge);

} // namespace quillvane
