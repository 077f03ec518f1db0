/*
 * Works out which source frames of an audio region a sample range needs, and asks the asset layer
 * to load them ahead of playback for each region whose asset is not already resident.
 * regionFramesInRange converts the overlap of range and region from schedule samples into source
 * frames, using the ratio of the asset's rate to the schedule's rate.
 */
#include "engine/schedule/PreparedSchedule.h"

#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

RegionFrames regionFramesInRange(const ScheduleAudioRegion& region, std::int64_t rangeStart,
                                 std::int64_t length, double scheduleRate) noexcept
{
    const AudioClip& clip = region.clip;
    const std::int64_t rangeEnd = rangeStart + length;
    // No asset, an empty range, a non-positive rate or no overlap each yield an empty span.
    if (clip.asset == nullptr || length <= 0 || scheduleRate <= 0.0 || region.endSample <= rangeStart ||
        region.startSample >= rangeEnd)
        return {};
    // Example: a 48000 Hz asset in a 44100 Hz schedule, with a range starting 441 samples into the
    // region, gives first = floor(441 * 48000 / 44100) = 480.
    const double ratio = static_cast<double>(clip.asset->sampleRate) / scheduleRate;
    const auto count = static_cast<double>(clip.frameCount);
    double first = std::floor(
        static_cast<double>(std::max(rangeStart, region.startSample) - region.startSample) * ratio);
    // Flooring the start and rounding the end up plus two frames widens the span, so interpolation
    // at either edge reads frames that were loaded.
    double last =
        std::ceil(static_cast<double>(std::min(rangeEnd, region.endSample) - region.startSample) * ratio) +
        2.0;
    // Clamping to the clip's frame count keeps the two extra frames, and any overshoot, inside the
    // clip.
    first = std::clamp(first, 0.0, count);
    last = std::clamp(last, 0.0, count);
    if (last <= first)
        return {};
    // A reversed clip plays from its end, so the span is mirrored: frames [10, 20) of a 100-frame
    // clip become [80, 90).
    if (clip.reversed)
        return { static_cast<std::uint64_t>(count - last), static_cast<std::uint64_t>(count - first) };
    return { static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last) };
}

void ArrangementEngine::PreparedSchedule::prefetch(std::int64_t startSample, std::int64_t lengthSamples) const
{
    if (data == nullptr)
        return;
    for (const auto& track : data->tracks)
    {
        for (const auto& region : track.audioRegions)
        {
            // Resident assets are already in memory.
            if (region.clip.asset == nullptr || region.clip.asset->isResident())
                continue;
            const RegionFrames frames =
                regionFramesInRange(region, startSample, lengthSamples, data->sampleRate);
            // The frames are counted from the clip's offset, so the clip's source start frame is
            // added to address the asset.
            if (frames.last > frames.first)
                prefetchAudioAsset(*region.clip.asset, region.clip.sourceStartFrame + frames.first,
                                   frames.last - frames.first);
        }
    }
}

} // namespace quillvane
