#include "engine/schedule/PreparedSchedule.h"

#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace quillvane
{

void ArrangementEngine::PreparedSchedule::prefetch(std::int64_t startSample, std::int64_t lengthSamples) const
{
    if (data == nullptr || lengthSamples <= 0 || data->sampleRate <= 0.0)
        return;
    const std::int64_t rangeEnd = startSample + lengthSamples;
    for (const auto& track : data->tracks)
    {
        for (const auto& region : track.audioRegions)
        {
            const AudioClip& clip = region.clip;
            // Resident assets are already in memory.
            if (clip.asset == nullptr || clip.asset->diskSource == nullptr)
                continue;
            if (region.endSample <= startSample || region.startSample >= rangeEnd)
                continue;
            const double ratio = static_cast<double>(clip.asset->sampleRate) / data->sampleRate;
            const auto count = static_cast<double>(clip.frameCount);
            double first = std::floor(
                static_cast<double>(std::max(startSample, region.startSample) - region.startSample) * ratio);
            double last =
                std::ceil(static_cast<double>(std::min(rangeEnd, region.endSample) - region.startSample) *
                          ratio) +
                2.0;
            first = std::clamp(first, 0.0, count);
            last = std::clamp(last, 0.0, count);
            if (clip.reversed)
                std::tie(first, last) = std::pair { count - last, count - first };
            if (last > first)
                prefetchAudioAsset(*clip.asset, clip.sourceStartFrame + static_cast<std::uint64_t>(first),
                                   static_cast<std::uint64_t>(last - first));
        }
    }
}

} // namespace quillvane
