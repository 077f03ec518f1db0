/*
 * Builds the asset a processed clip will point at and installs it. spliceRenderedSpan copies the
 * original asset block by block into a new writer, taking the frames inside the span from the
 * rendered audio and reporting progress from 0.8 to 0.9. renderStageCallbacks scales an inner
 * job's progress into 0..0.8 ahead of that. replaceClipSource records the clip's previous state as
 * a processing step, then swaps in the new asset and renders a tempo-following clip again.
 */
#include "audio/cleanup/AudioSpanSplice.h"

#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioProcessingHistory.h"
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

std::shared_ptr<const AudioAsset> spliceRenderedSpan(const AudioCleanupSource& source,
                                                     const AudioRenderedSpan& rendered,
                                                     const AudioSpanSpliceLabels& labels,
                                                     const AudioCleanupCallbacks& callbacks)
{
    const auto& original = *source.audio;
    // The rendered span must match the source span's length, sample rate and channel count; the
    // refusal uses the caller's message.
    require(rendered.audio != nullptr && rendered.frameCount == source.frameCount &&
                rendered.audio->sampleRate == original.sampleRate &&
                rendered.audio->channels == original.channels,
            labels.mismatch);
    const auto total = original.frameCount();
    // When the span is the whole asset and the render starts at frame 0, the rendered asset is
    // returned as it is and nothing is copied.
    if (source.startFrame == 0 && source.frameCount == total && rendered.startFrame == 0)
        return rendered.audio;

    AudioMediaWriter writer(original.name + labels.nameSuffix, original.sampleRate, original.channels, total);
    const auto reservation = reserveMemoryRender(static_cast<std::uint64_t>(original.channels) * 262'144);
    std::vector<float> buffer(static_cast<std::size_t>(blockSize) * original.channels);
    const auto spanEnd = source.startFrame + source.frameCount;
    for (std::uint64_t frame = 0; frame < total;)
    {
        // Blocks never cross the span's edges, so each comes from one asset.
        const auto limit = frame < source.startFrame ? source.startFrame : frame < spanEnd ? spanEnd : total;
        // For a span of frames 100,000 to 199,999 in a 300,000-frame asset, the blocks are 65,536
        // and 34,464 frames long in each of the three regions.
        const auto count = std::min(blockSize, limit - frame);
        labels.pollCancel(callbacks);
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
    labels.pollCancel(callbacks);
    return writer.finish();
}

AudioCleanupCallbacks renderStageCallbacks(const AudioCleanupCallbacks& callbacks)
{
    AudioCleanupCallbacks inner;
    inner.cancel = callbacks.cancel;
    if (callbacks.progress)
        inner.progress = [&callbacks](double value) { callbacks.progress(0.8 * value); };
    return inner;
}

void replaceClipSource(Song& song, int trackIndex, const std::string& clipId, const char* stepName,
                       std::shared_ptr<const AudioAsset> processed, const std::function<bool()>& cancel)
{
    auto& clip = findAudioClip(findAudioTrack(song, trackIndex), clipId);
    // The step stores the clip as it is before the asset or tempo block changes below, so this
    // call must come first.
    appendProcessingStep(clip, stepName, { makeAudioSourceClip(clip) });
    if (clip.tempoFollow.has_value())
    {
        auto& block = *clip.tempoFollow;
        block.originalSource = std::move(processed);
        // An empty plan and identity mark the render stale, so the refresh renders it again.
        block.renderedLengthTicks = 0;
        block.tempoAnchors.clear();
        block.renderedWarpMarkers.clear();
        block.renderedContext = 0;
        // Renders every stale tempo clip again under the caller's cancel query; its own cancel
        // error passes through unchanged.
        refreshTempoAudioClips(song, cancel);
    }
    else
    {
        clip.asset = std::move(processed);
    }
}

} // namespace quillvane
