/*
 * Cleans the audio behind one clip. It finds and lock-checks the clip, takes the span it plays,
 * renders cleanup over that span with progress scaled into 0..0.8, splices the result into a
 * full-length asset, and installs it through replaceClipSource on a copy of the song. The copy is
 * validated and swapped in last, so a refusal or a cancel at any earlier point leaves the caller's
 * song as it was.
 */
#include "audio/cleanup/AudioClipCleanup.h"

#include "audio/cleanup/AudioCleanupRender.h"
#include "audio/cleanup/AudioSpanSplice.h"
#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioWarpMap.h"
#include "document/model/Song.h"

#include <algorithm>
#include <utility>

namespace quillvane
{

const AudioClip& findCleanupClip(const Song& song, int trackIndex, const std::string& clipId)
{
    // The sign is checked before the cast, so a negative index cannot turn into a huge size_t.
    require(trackIndex >= 0 && static_cast<std::size_t>(trackIndex) < song.tracks.size(),
            "Select an existing audio track.");
    const auto& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    require(track.trackKind == 1, "Choose an audio track for recording cleanup.");
    const auto clip = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                   [&](const AudioClip& candidate) { return candidate.id == clipId; });
    require(clip != track.audioClips.end(), "The audio clip no longer exists.");
    checkAudioClipLocks(song, track, *clip);
    return *clip;
}

AudioCleanupSource cleanupSourceForClip(const Song& song, int trackIndex, const std::string& clipId)
{
    const auto& clip = findCleanupClip(song, trackIndex, clipId);
    // A tempo-following clip takes its span from its original source rather than from the rendered
    // asset it plays.
    if (clip.tempoFollow.has_value())
    {
        const auto range = tempoFollowSourceRange(*clip.tempoFollow);
        return { clip.tempoFollow->originalSource, range.startFrame, range.frameCount };
    }
    return { clip.asset, clip.sourceStartFrame, clip.frameCount };
}

std::shared_ptr<const AudioAsset> spliceCleanedSource(const AudioCleanupSource& source,
                                                      const AudioCleanupResult& rendered,
                                                      const AudioCleanupCallbacks& callbacks)
{
    static constexpr AudioSpanSpliceLabels labels {
        "Cleanup must retain the original source length, sample rate and channels.", " cleaned",
        pollCleanupCancel
    };
    return spliceRenderedSpan(source, { rendered.audio, rendered.startFrame, rendered.frameCount }, labels,
                              callbacks);
}

AudioCleanupResult cleanupAudioClip(Song& song, int trackIndex, const std::string& clipId,
                                    const AudioCleanupOptions& options, const AudioNoiseProfile* profile,
                                    const AudioCleanupCallbacks& callbacks)
{
    // The whole song is validated before any clip state is read, and the copy again before it
    // replaces the song.
    validateAudioClips(song);
    const auto source = cleanupSourceForClip(song, trackIndex, clipId);
    pollCleanupCancel(callbacks);

    // renderStageCallbacks scales the render's progress into 0..0.8, leaving 0.8..0.9 to the
    // splice.
    auto result = renderAudioCleanup(source, options, profile, renderStageCallbacks(callbacks));

    const auto finishReport = [&callbacks]
    {
        if (callbacks.progress)
            callbacks.progress(1.0);
    };
    // Nothing was written, so there is no splice and the song stays as it is; progress still ends
    // at 1.
    if (!result.changed)
    {
        pollCleanupCancel(callbacks);
        finishReport();
        return result;
    }

    auto cleaned = spliceCleanedSource(source, result, callbacks);
    pollCleanupCancel(callbacks);

    // Replacement, tempo re-render and validation work on this copy, and the song is assigned only
    // after the last cancel poll.
    Song copy = song;
    replaceClipSource(copy, trackIndex, clipId, "Recording cleanup", std::move(cleaned), callbacks.cancel);

    pollCleanupCancel(callbacks);
    validateAudioClips(copy);
    finishReport();
    pollCleanupCancel(callbacks);
    song = std::move(copy);
    return result;
}

} // namespace quillvane
