/*
 * Turns a pitch render into an edit of the song. The rendered span is spliced into a full-length
 * copy of the source asset, and that copy goes into a copy of the song, which replaces the
 * caller's song only after every check and cancel poll has passed.
 */
#include "audio/pitch/AudioClipPitchCorrection.h"

#include "audio/cleanup/AudioSpanSplice.h"
#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/pitch/PitchNoteChecks.h"
#include "document/model/Song.h"

#include <utility>

namespace quillvane
{
namespace
{

void pollPitchCancel(const AudioCleanupCallbacks& callbacks)
{
    if (callbacks.cancel && callbacks.cancel())
        throw AudioPitchCancelled();
}

} // namespace

std::shared_ptr<const AudioAsset> splicePitchSource(const AudioCleanupSource& source,
                                                    const AudioPitchResult& rendered,
                                                    const AudioCleanupCallbacks& callbacks)
{
    // The labels give the splice its mismatch message, the name suffix for the new asset, and this
    // file's cancel poll.
    static constexpr AudioSpanSpliceLabels labels {
        "Pitch render must preserve source length, rate and channels.", " pitch corrected", pollPitchCancel
    };
    return spliceRenderedSpan(source, { rendered.audio, rendered.startFrame, rendered.frameCount }, labels,
                              callbacks);
}

AudioPitchResult correctAudioClipPitch(Song& song, int trackIndex, const std::string& clipId,
                                       const AudioPitchAnalysis& analysis,
                                       const std::vector<AudioPitchNote>& notes,
                                       const AudioPitchRenderOptions& options,
                                       const AudioCleanupCallbacks& callbacks)
{
    validateAudioClips(song);
    checkPitchSourceCurrent(song, trackIndex, clipId, analysis, notes);
    const auto& found = findPitchClip(song, trackIndex, clipId);
    // A clip in a timing group is refused before any rendering work starts.
    require(found.timingGroupId.empty(), "Unlink this timing group before correcting one stem's pitch.");
    pollPitchCancel(callbacks);

    auto result = renderAudioPitch(analysis, notes, options, renderStageCallbacks(callbacks));

    // An unchanged render leaves the song untouched and still reports completion.
    if (!result.changed)
    {
        if (callbacks.progress)
            callbacks.progress(1.0);
        pollPitchCancel(callbacks);
        return result;
    }

    auto corrected = splicePitchSource(analysis.source, result, callbacks);
    pollPitchCancel(callbacks);
    // All edits go to a copy, so a throw from replaceClipSource or from validation never reaches
    // the caller's song.
    Song copy = song;
    replaceClipSource(copy, trackIndex, clipId, "Pitch correction", std::move(corrected), callbacks.cancel);
    pollPitchCancel(callbacks);
    validateAudioClips(copy);
    if (callbacks.progress)
        callbacks.progress(1.0);
    // A cancel seen even after progress reached 1.0 still discards the edit.
    pollPitchCancel(callbacks);
    song = std::move(copy);
    return result;
}

} // namespace quillvane
