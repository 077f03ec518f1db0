/*
 * Computes where an audio clip sits in time and the per-frame values it plays, from the clip's
 * fields and its asset. Start seconds come from the anchored audioTiming or from the start tick.
 * The end tick either adds a tempo-following length or converts start plus duration back to a
 * tick. audioClipFadeGain and audioClipSampleAt are noexcept and return 0 for any input they
 * cannot read.
 */
#include "audio/clips/AudioClipTime.h"

#include "document/model/Song.h"
#include "project/media/AudioAssetSample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillvane
{
namespace
{

// Maps x in [0, 1] through a curve that takes 0 to 0 and 1 to 1. At x = 0.5, equal power and fast
// give about 0.707, slow gives 0.25 and linear gives 0.5.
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
    // A zero rate returns early so that the division below never divides by zero.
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
        // On overflow the end saturates toward the sign of the length instead of wrapping.
        if (__builtin_add_overflow(clip.start, clip.tempoFollow->lengthTicks, &end))
            return clip.tempoFollow->lengthTicks > 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
        return end;
    }
    // A plain clip's end is found by converting its end time in seconds back into a tick.
    return song.tickAtSeconds(audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip));
}

float audioClipFadeGain(const AudioClip& clip, double seconds) noexcept
{
    if (clip.asset == nullptr || clip.asset->sampleRate == 0 || clip.frameCount == 0 ||
        !std::isfinite(seconds) || seconds < 0.0)
        return 0.0f;
    const double rate = clip.asset->sampleRate;
    // Times at or past the clip's duration are outside the clip and give silence.
    if (seconds >= static_cast<double>(clip.frameCount) / rate)
        return 0.0f;

    double in = 1.0;
    if (clip.fadeInSeconds > 0.0)
        in = std::clamp(seconds / clip.fadeInSeconds, 0.0, 1.0);
    double out = 1.0;
    // The fade-out is measured to the time of the last frame, (frameCount - 1) / rate, so that
    // frame gets a factor of 0.
    if (clip.fadeOutSeconds > 0.0)
        out = std::clamp((static_cast<double>(clip.frameCount - 1) / rate - seconds) / clip.fadeOutSeconds,
                         0.0, 1.0);
    return static_cast<float>(shapeFade(in, clip.fadeInCurve) * shapeFade(out, clip.fadeOutCurve));
}

float audioClipSampleAt(const AudioClip& clip, double position, unsigned channel) noexcept
{
    if (clip.asset == nullptr)
        return 0.0f;
    const auto& source = *clip.asset;
    const auto sourceFrames = source.frameCount();
    // Only channels 0 and 1 are read. The window test is written as a subtraction, so
    // sourceStartFrame + frameCount is never formed and cannot overflow.
    if (source.channels == 0 || clip.frameCount == 0 || !std::isfinite(position) || position < 0.0 ||
        channel > 1 || clip.sourceStartFrame >= sourceFrames ||
        clip.frameCount > sourceFrames - clip.sourceStartFrame)
        return 0.0f;

    const double last = static_cast<double>(clip.frameCount - 1);
    double f = std::min(position, last);
    // Reversal mirrors the position inside the window: position 0 reads the window's last frame.
    if (clip.reversed)
        f = last - f;
    const auto i = static_cast<std::uint64_t>(f);
    // A mono source feeds both output channels.
    const auto readChannel = source.channels == 1 ? 0u : channel;
    const float a = audioAssetSample(source, clip.sourceStartFrame + i, readChannel);
    // The neighbour index is clamped to the last frame, so at the end a and b are the same sample.
    const float b =
        audioAssetSample(source, clip.sourceStartFrame + std::min(i + 1, clip.frameCount - 1), readChannel);
    // Example: f = 2.25 gives 0.75 of frame 2 plus 0.25 of frame 3.
    return static_cast<float>(a + (b - a) * (f - static_cast<double>(i)));
}

} // namespace quillvane
