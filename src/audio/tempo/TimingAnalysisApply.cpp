/*
 * Turns a beat analysis into tempo-follow settings and warp markers on one clip. The work is done
 * on a copy of the song, which replaces the song only after both edits succeed. The analysis must
 * belong to the clip's source and exact source range. Then the source tempo is set, and the
 * detected beats (or the onsets) join the existing markers or the default endpoints.
 */
#include "audio/tempo/TimingAnalysisApply.h"

#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioWarpMap.h"
#include "audio/tempo/WarpMarkerEdits.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

void applyAudioTimingAnalysis(Song& song, int trackIndex, const std::string& clipId,
                              const AudioTimingAnalysis& analysis, double sourceBpm)
{
    require(analysis.usable(), "No usable beat analysis is available.");
    Song copy = song;
    {
        AudioClip& clip = findAudioClip(findAudioTrack(copy, trackIndex), clipId);
        // A clip that already follows tempo is checked against its original source, because its
        // asset may be a render.
        const AudioAsset* source =
            clip.tempoFollow ? clip.tempoFollow->originalSource.get() : clip.asset.get();
        require(source != nullptr && source->id == analysis.sourceId,
                "The analysis belongs to a different source.");
        const AudioFrameRange range = clip.tempoFollow
                                          ? tempoFollowSourceRange(*clip.tempoFollow)
                                          : AudioFrameRange { clip.sourceStartFrame, clip.frameCount };
        require(range == AudioFrameRange { analysis.startFrame, analysis.frameCount },
                "The clip source range changed. Analyze the clip again.");
    }
    setAudioClipSourceBpm(copy, trackIndex, clipId, sourceBpm);

    const AudioClip& clip = findAudioClip(findAudioTrack(copy, trackIndex), clipId);
    const AudioClipTempoFollow& block = *clip.tempoFollow;
    std::vector<AudioWarpMarker> markers = audioWarpMarkersOrEndpoints(block);
    const auto& frames = analysis.beatFrames.empty() ? analysis.onsetFrames : analysis.beatFrames;
    for (const std::uint64_t frame : frames)
    {
        // Frames on or outside the window edges are skipped, and so are ticks at or past the
        // endpoints after rounding, so the endpoints are never duplicated.
        if (frame <= block.sourceStartFrame || frame >= block.sourceStartFrame + block.sourceFrameCount)
            continue;
        const std::int64_t tick = std::llround(warpTickAtFrame(block, static_cast<double>(frame)));
        if (tick <= 0 || tick >= block.sourceLengthTicks)
            continue;
        markers.push_back({ makeUniqueAudioId("beat-"), frame, tick, false });
    }
    std::sort(markers.begin(), markers.end(),
              [](const AudioWarpMarker& a, const AudioWarpMarker& b) { return a.tick < b.tick; });
    std::vector<AudioWarpMarker> kept;
    kept.reserve(markers.size());
    // After sorting by tick, a marker is kept only when both its tick and its frame differ from
    // the last kept marker.
    for (AudioWarpMarker& marker : markers)
        if (kept.empty() ||
            (marker.tick != kept.back().tick && marker.sourceFrame != kept.back().sourceFrame))
            kept.push_back(std::move(marker));
    // The marker edit checks the list and carries it to any linked stems, still on the copy.
    setAudioWarpMarkers(copy, trackIndex, clipId, std::move(kept));
    song = std::move(copy);
}

} // namespace quillvane
