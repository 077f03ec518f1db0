/*
 * Normalizes one clip to a peak target. normalize measures the audible peak by scanning every
 * frame and channel through a ClipSourceReader with the clip's gain and fades applied, then
 * derives a scale. A plain clip gets its audible output baked into new media, and its gain, fades,
 * window and reversal are reset to neutral. A tempo-following clip gets scaled copies of its
 * original and its render instead. All edits happen on a copy of the Song that replaces the
 * caller's only after validation.
 */
#include "audio/clips/AudioClipNormalization.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/dsp/ClipSourceReader.h"
#include "audio/tempo/RefreshedTempoSong.h"
#include "document/model/Song.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::uint64_t blockFrames = 65'536;

// The clip's audible sample: source through the clip's window, gain and fades.
double audibleSample(const AudioClip& clip, ClipSourceReader& reader, std::uint64_t frame, int channel)
{
    // Seconds are measured from the clip start at the source rate; they drive the fade gain for
    // this frame.
    const double seconds = static_cast<double>(frame) / clip.asset->sampleRate;
    return static_cast<double>(audioClipFadeGain(clip, seconds)) *
           (static_cast<double>(clip.gain) * reader.sample(static_cast<std::int64_t>(frame), channel));
}

// Scans every frame and channel, so the cost is frames times channels; an all-silent clip returns
// 0, which normalize refuses.
double audiblePeak(const AudioClip& clip)
{
    ClipSourceReader reader(clip);
    const auto channels = static_cast<int>(clip.asset->channels);
    double peak = 0.0;
    for (std::uint64_t i = 0; i < clip.frameCount; ++i)
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(audibleSample(clip, reader, i, c)));
    return peak;
}

// Scales the whole asset frame for frame, ignoring any clip window, and reads raw samples with no
// gain or fades.
std::shared_ptr<const AudioAsset> writeScaledAudioCopy(const Song& song, const AudioAsset& source,
                                                       double scale)
{
    const auto frames = source.frameCount();
    requireProcessedAudioBudget(song, frames, source.channels);
    AudioMediaWriter writer(source.name + " normalized", source.sampleRate, source.channels, frames);
    std::vector<float> block(static_cast<std::size_t>(blockFrames) * source.channels);
    for (std::uint64_t first = 0; first < frames; first += blockFrames)
    {
        const auto count = std::min(blockFrames, frames - first);
        // The last block can be shorter than blockFrames; only count times channels entries are
        // read, scaled and written.
        readAudioAssetFrames(source, first, count, block.data());
        for (std::size_t i = 0; i < count * source.channels; ++i)
            block[i] = static_cast<float>(block[i] * scale);
        writer.append(block.data(), count);
    }
    return writer.finish();
}

// Writes exactly the clip's frameCount frames starting at frame 0, so the clip window and
// everything audibleSample applies are baked into the new media.
std::shared_ptr<const AudioAsset> writeNormalizedClip(const AudioClip& clip, double scale)
{
    const auto& source = *clip.asset;
    const auto channels = static_cast<int>(source.channels);
    AudioMediaWriter writer(clip.name + " normalized", source.sampleRate, source.channels, clip.frameCount);
    ClipSourceReader reader(clip);
    std::vector<float> block(static_cast<std::size_t>(blockFrames) * source.channels);
    for (std::uint64_t first = 0; first < clip.frameCount; first += blockFrames)
    {
        const auto count = std::min(blockFrames, clip.frameCount - first);
        for (std::uint64_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<std::size_t>(i * source.channels) + static_cast<std::size_t>(c)] =
                    static_cast<float>(audibleSample(clip, reader, first + i, c) * scale);
        writer.append(block.data(), count);
    }
    return writer.finish();
}

void normalize(Song& song, int trackIndex, const std::string& clipId, float target)
{
    validateAudioClips(song);
    require(std::isfinite(target) && target > 0.0f && target <= 1.0f,
            "Normalization target must be above zero and at most1.");
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, clip);
    // The budget is checked before the full peak scan, so an oversized clip is refused without
    // reading it.
    requireProcessedAudioBudget(song, clip.frameCount, clip.asset->channels);

    const double peak = audiblePeak(clip);
    require(peak > 0.0, "Silent audio cannot be normalized.");
    // For example, a target of 0.5 with a measured peak of 0.25 gives a scale of 2.0.
    const double scale = static_cast<double>(target) / peak;

    if (clip.tempoFollow.has_value())
    {
        // Gain and fades stay with the clip; the original and its render carry the scale.
        const auto original = clip.tempoFollow->originalSource;
        const auto render = clip.asset;
        // The step is appended while the clip still holds the unscaled assets, so the snapshot it
        // records can revert them.
        appendProcessingStep(clip, "Normalize tempo source", { makeAudioSourceClip(clip) });
        const auto scaledOriginal = writeScaledAudioCopy(copy, *original, scale);
        clip.tempoFollow->originalSource = scaledOriginal;
        // When the render is the same shared asset as the original, one scaled copy serves both
        // instead of writing the media twice.
        clip.asset = render == original ? scaledOriginal : writeScaledAudioCopy(copy, *render, scale);
    }
    else
    {
        auto normalized = writeNormalizedClip(clip, scale);
        // The new media is written first, and the step is appended while the clip still points at
        // the old asset, so the snapshot records the pre-normalization state.
        appendProcessingStep(clip, "Normalize", { makeAudioSourceClip(clip) });
        clip.asset = std::move(normalized);
        // Window, reversal, gain and fades are now inside the media; leaving them set would apply
        // them a second time.
        clip.sourceStartFrame = 0;
        clip.reversed = false;
        clip.gain = 1.0f;
        clip.fadeInSeconds = 0.0;
        clip.fadeOutSeconds = 0.0;
        clip.fadeInCurve = 0;
        clip.fadeOutCurve = 0;
    }
    validateAudioClips(copy);
    song = std::move(copy);
}

} // namespace

void normalizeAudioClip(Song& song, int trackIndex, const std::string& clipId, float target)
{
    editWithCurrentTempoRenders(song, [&](Song& current) { normalize(current, trackIndex, clipId, target); });
}

} // namespace quillvane
