#include "audio/cleanup/AudioClipCleanup.h"

#include "audio/cleanup/AudioCleanupRender.h"
#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/clips/AudioWarpMap.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/Song.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::uint64_t blockSize = 65'536;

} // namespace

const AudioClip& findCleanupClip(const Song& song, int trackIndex, const std::string& clipId)
{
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
    const auto& original = *source.audio;
    require(rendered.frameCount == source.frameCount && rendered.audio != nullptr &&
                rendered.audio->sampleRate == original.sampleRate &&
                rendered.audio->channels == original.channels,
            "Cleanup must retain the original source length, sample rate and channels.");
    const auto total = original.frameCount();
    if (source.startFrame == 0 && source.frameCount == total && rendered.startFrame == 0)
        return rendered.audio;

    AudioMediaWriter writer(original.name + " cleaned", original.sampleRate, original.channels, total);
    const auto reservation = reserveMemoryRender(static_cast<std::uint64_t>(original.channels) * 262'144);
    std::vector<float> buffer(static_cast<std::size_t>(blockSize) * original.channels);
    const auto spanEnd = source.startFrame + source.frameCount;
    for (std::uint64_t frame = 0; frame < total;)
    {
        // Blocks never cross the span's edges, so each comes from one asset.
        const auto limit = frame < source.startFrame ? source.startFrame : frame < spanEnd ? spanEnd : total;
        const auto count = std::min(blockSize, limit - frame);
        pollCleanupCancel(callbacks);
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
    pollCleanupCancel(callbacks);
    return writer.finish();
}

AudioCleanupResult cleanupAudioClip(Song& song, int trackIndex, const std::string& clipId,
                                    const AudioCleanupOptions& options, const AudioNoiseProfile* profile,
                                    const AudioCleanupCallbacks& callbacks)
{
    validateAudioClips(song);
    const auto source = cleanupSourceForClip(song, trackIndex, clipId);
    pollCleanupCancel(callbacks);

    AudioCleanupCallbacks inner;
    inner.cancel = callbacks.cancel;
    if (callbacks.progress)
        inner.progress = [&callbacks](double value) { callbacks.progress(0.8 * value); };
    auto result = renderAudioCleanup(source, options, profile, inner);

    const auto finishReport = [&callbacks]
    {
        if (callbacks.progress)
            callbacks.progress(1.0);
    };
    if (!result.changed)
    {
        pollCleanupCancel(callbacks);
        finishReport();
        return result;
    }

    auto cleaned = spliceCleanedSource(source, result, callbacks);
    pollCleanupCancel(callbacks);

    Song copy = song;
    auto& clip = findAudioClip(findAudioTrack(copy, trackIndex), clipId);
    appendProcessingStep(clip, "Recording cleanup", { makeAudioSourceClip(clip) });
    if (clip.tempoFollow.has_value())
    {
        auto& block = *clip.tempoFollow;
        block.originalSource = std::move(cleaned);
        // An empty plan and identity mark the render stale, so the refresh renders it again.
        block.renderedLengthTicks = 0;
        block.tempoAnchors.clear();
        block.renderedWarpMarkers.clear();
        block.renderedContext = 0;
        refreshTempoAudioClips(copy, callbacks.cancel);
    }
    else
    {
        clip.asset = std::move(cleaned);
    }

    pollCleanupCancel(callbacks);
    validateAudioClips(copy);
    finishReport();
    pollCleanupCancel(callbacks);
    song = std::move(copy);
    return result;
}

} // namespace quillvane
