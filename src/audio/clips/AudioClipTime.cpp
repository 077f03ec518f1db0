#include "audio/clips/AudioClipTime.h"

#include "document/Song.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillvane
{
namespace
{

double shapeFade(double x, std::int32_t curve) noexcept
{
    switch (curve)
    {
        case 1: // equal power
            return std::sin(x * std::numbers::pi / 2.0);
        case 2: // slow
            return x * x;
        case 3: // fast
            return std::sqrt(x);
        default: // linear
            return x;
    }
}

} // namespace

double audioClipDurationSeconds(const AudioClip& clip) noexcept
{
    if (clip.asset == nullptr || clip.asset->sampleRate == 0)
        return 0.0;
    return static_cast<double>(clip.frameCount) / clip.asset->sampleRate;
}

double audioClipStartSeconds(const Song& song, const AudioClip& clip)
{
    return clip.audioTiming.has_value() ? *clip.audioTiming : secondsAtTick(song, clip.start);
}

std::int64_t audioClipEndTick(const Song& song, const AudioClip& clip)
{
    if (clip.tempoFollow.has_value())
    {
        std::int64_t end = 0;
        if (__builtin_add_overflow(clip.start, clip.tempoFollow->lengthTicks, &end))
            return clip.tempoFollow->lengthTicks > 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
        return end;
    }
    return song.tickAtSeconds(audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip));
}

float audioClipFadeGain(const AudioClip& clip, double seconds) noexcept
{
    if (clip.asset == nullptr || clip.asset->sampleRate == 0 || clip.frameCount == 0 ||
        !std::isfinite(seconds) || seconds < 0.0)
        return 0.0f;
    const double rate = clip.asset->sampleRate;
    if (seconds >= static_cast<double>(clip.frameCount) / rate)
        return 0.0f;

    double in = 1.0;
    if (clip.fadeInSeconds > 0.0)
        in = std::clamp(seconds / clip.fadeInSeconds, 0.0, 1.0);
    double out = 1.0;
    if (clip.fadeOutSeconds > 0.0)
        out = std::clamp((static_cast<double>(clip.frameCount - 1) / rate - seconds) / clip.fadeOutSeconds,
                         0.0, 1.0);
    return static_cast<float>(shapeFade(in, clip.fadeInCurve) * shapeFade(out, clip.fadeOutCurve));
}

} // namespace quillvane
