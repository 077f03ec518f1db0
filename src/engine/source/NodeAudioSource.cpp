/*
 * Plays a node's audio regions into a block and requests the asset blocks it will soon play. Both
 * paths map a schedule sample to a source position through the region's start, the schedule and
 * asset sample rates, the clip's reversal and its source offset. Regions without frames are
 * skipped, and near a loop end the prefetch also covers the loop start.
 */
#include "engine/source/NodeAudioSource.h"

#include "audio/clips/AudioClipTime.h"
#include "project/media/AudioAssetSample.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// Callers check this first, because sourceFrameAt takes frameCount - 1 and reads the asset's rate.
bool hasFrames(const ScheduleAudioRegion& region) noexcept
{
    return region.clip.asset != nullptr && region.clip.asset->frameCount() > 0 && region.clip.frameCount > 0;
}

// The source frame the region plays `position` samples into the schedule.
std::uint64_t sourceFrameAt(const ScheduleAudioRegion& region, std::int64_t position, double rate) noexcept
{
    const AudioClip& clip = region.clip;
    // A position before the region's start is clamped to 0, so a region that starts later is
    // requested from its first frame.
    const double into = static_cast<double>(std::max<std::int64_t>(position - region.startSample, 0));
    const auto last = clip.frameCount - 1;
    // With a 48 kHz schedule and a 44.1 kHz asset, 48000 samples in gives frame 44100, clamped to
    // the clip's last frame; reversed clips count back from that last frame.
    auto frame = std::min(static_cast<std::uint64_t>(std::floor(into * clip.asset->sampleRate / rate)), last);
    if (clip.reversed)
        frame = last - frame;
    return frame + clip.sourceStartFrame;
}

void requestAround(const ScheduleTrack& track, std::int64_t position, double rate) noexcept
{
    const auto ahead = static_cast<std::int64_t>(audioReadAheadSeconds * rate);
    for (const auto& region : track.audioRegions)
    {
        // Only regions that overlap the read-ahead window starting at position are requested.
        if (!hasFrames(region) || region.endSample <= position || region.startSample >= position + ahead)
            continue;
        requestAudioAssetBlock(*region.clip.asset, sourceFrameAt(region, position, rate));
    }
}

} // namespace

void requestUpcomingAudio(const ScheduleTrack& track, std::int64_t position,
                          const AudioReadAhead& ahead) noexcept
{
    requestAround(track, position, ahead.rate);
    const auto twoSeconds = static_cast<std::int64_t>(audioReadAheadSeconds * ahead.rate);
    // When the loop end falls inside the read-ahead window, the loop start is fetched too.
    if (ahead.looping && ahead.loopEnd > ahead.loopStart && ahead.loopEnd - position < twoSeconds)
        requestAround(track, ahead.loopStart, ahead.rate);
}

void playAudioRegions(const ScheduleTrack& track, std::int64_t position, std::int32_t frames, double rate,
                      float* left, float* right) noexcept
{
    for (const auto& region : track.audioRegions)
    {
        const AudioClip& clip = region.clip;
        if (clip.muted || !hasFrames(region))
            continue;
        // Converts the region bounds to indices in this block, clamped to [0, frames); a region
        // outside the block gives first >= last and adds nothing.
        const std::int64_t first = std::max<std::int64_t>(region.startSample - position, 0);
        const std::int64_t last = std::min<std::int64_t>(region.endSample - position, frames);
        const double sourceRate = clip.asset->sampleRate;
        for (std::int64_t i = first; i < last; ++i)
        {
            const double seconds = static_cast<double>(position + i - region.startSample) / rate;
            const float gain = audioClipFadeGain(clip, seconds) * clip.gain;
            const double at = seconds * sourceRate;
            const auto index = static_cast<std::size_t>(i);
            // Adds to what the buffers already hold, so several regions and sources mix together.
            left[index] += audioClipSampleAt(clip, at, 0) * gain;
            right[index] += audioClipSampleAt(clip, at, 1) * gain;
        }
    }
}

} // namespace quillvane
