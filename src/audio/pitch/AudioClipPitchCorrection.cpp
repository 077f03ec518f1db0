#include "audio/pitch/AudioClipPitchCorrection.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/pitch/PitchNoteChecks.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/Song.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::uint64_t blockSize = 65'536;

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
    const auto& original = *source.audio;
    require(rendered.audio != nullptr && rendered.frameCount == source.frameCount &&
                rendered.audio->sampleRate == original.sampleRate &&
                rendered.audio->channels == original.channels,
            "Pitch render must preserve source length, rate and channels.");
    const auto total = original.frameCount();
    if (source.startFrame == 0 && source.frameCount == total && rendered.startFrame == 0)
        return rendered.audio;

    AudioMediaWriter writer(original.name + " pitch corrected", original.sampleRate, original.channels,
                            total);
    const auto reservation = reserveMemoryRender(static_cast<std::uint64_t>(original.channels) * 262'144);
    std::vector<float> buffer(static_cast<std::size_t>(blockSize) * original.channels);
    const auto spanEnd = source.startFrame + source.frameCount;
    for (std::uint64_t frame = 0; frame < total;)
    {
        const auto limit = frame < source.startFrame ? source.startFrame : frame < spanEnd ? spanEnd : total;
        const auto count = std::min(blockSize, limit - frame);
        pollPitchCancel(callbacks);
        if (frame >= source.startFrame && frame < spanEnd)
            readAudioAssetFrames(*rendered.audio, rendered.startFrame + (frame - source.startFrame), count,
                                 buffer.data());
        else
            readAudioAssetFrames(original, frame, count, buffer.data());
        writer.append(buffer.data(), count);
        frame += count;
        if (callbacks.progress)
            callbacks.progress(0.8 + 0.1 * static_cast<double>(frame) / static_cast<double>(total));
    }
    pollPitchCancel(callbacks);
    return writer.finish();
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
    require(found.timingGroupId.empty(), "Unlink this timing group before correcting one stem's pitch.");
    pollPitchCancel(callbacks);

    AudioCleanupCallbacks inner;
    inner.cancel = callbacks.cancel;
    if (callbacks.progress)
        inner.progress = [&callbacks](double value) { callbacks.progress(0.8 * value); };
    auto result = renderAudioPitch(analysis, notes, options, inner);

    if (!result.changed)
    {
        if (callbacks.progress)
            callbacks.progress(1.0);
        pollPitchCancel(callbacks);
        return result;
    }

    auto corrected = splicePitchSource(analysis.source, result, callbacks);
    pollPitchCancel(callbacks);
    Song copy = song;
    auto& clip = findAudioClip(findAudioTrack(copy, trackIndex), clipId);
    appendProcessingStep(clip, "Pitch correction", { makeAudioSourceClip(clip) });
    if (clip.tempoFollow.has_value())
    {
        auto& block = *clip.tempoFollow;
        block.originalSource = std::move(corrected);
        // An empty plan and identity mark the render stale, so the refresh renders it again.
        block.renderedLengthTicks = 0;
        block.renderedContext = 0;
        block.tempoAnchors.clear();
        block.renderedWarpMarkers.clear();
        refreshTempoAudioClips(copy, callbacks.cancel);
    }
    else
    {
        clip.asset = std::move(corrected);
    }
    pollPitchCancel(callbacks);
    validateAudioClips(copy);
    if (callbacks.progress)
        callbacks.progress(1.0);
    pollPitchCancel(callbacks);
    song = std::move(copy);
    return result;
}

} // namespace quillvane
