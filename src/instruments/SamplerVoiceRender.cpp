// Audio thread: no locks, no allocation, no I/O. The per-sample work is split by what stays
// the same for a whole block (sample format, channel count, whether the envelope has reached
// its sustain level), so the inner loop only moves, reads, interpolates and adds.

#include "instruments/SamplerVoiceRender.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace quillvane
{
namespace
{

// This maps −32768 to exactly −1.0 and 32767 to about 0.99997.
constexpr float int16Scale = 1.0f / 32768.0f;

// Reads one frame's two channels; a mono source gives its one channel to both.
template <typename Sample, std::uint32_t Channels>
struct FrameReader
{
    const Sample* data;

    [[nodiscard]] static float convert(Sample value) noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return value;
        else
            return static_cast<float>(value) * int16Scale;
    }

    void read(std::uint64_t frame, float& left, float& right) const noexcept
    {
        const Sample* at = data + frame * Channels;
        left = convert(at[0]);
        // For mono, Channels is 1, so frames are one value apart and the right channel copies the
        // left.
        right = Channels == 2 ? convert(at[1]) : left;
    }
};

// True from the first age at which samplerEnvelopeLevel gives the sustain level for good.
bool reachedSustain(const SamplerZone& zone, std::uint64_t age, double outputRate) noexcept
{
    // For example, attack 0.01 s plus decay 0.1 s at 48,000 Hz is reached at age 5,280.
    return static_cast<double>(age) / outputRate >=
           static_cast<double>(zone.attack) + static_cast<double>(zone.decay);
}

void becomeIdle(SamplerVoice& voice) noexcept
{
    // A tag of -1 keeps an idle slot from matching any note-off or mark-held by tag.
    voice.zone = nullptr;
    voice.tag = -1;
}

template <typename Reader>
void renderWith(const Reader reader, SamplerVoice& voice, double outputRate, float* left, float* right,
                float leftGain, float rightGain, int frames) noexcept
{
    const SamplerPlayZone& zone = *voice.zone;
    const SamplerZone& settings = *zone.settings;
    const double start = static_cast<double>(zone.start);
    const double end = static_cast<double>(zone.end);
    // zone.end is at least 1 here, because validation requires start < end.
    const std::uint64_t lastFrame = zone.end - 1;
    const double last = static_cast<double>(lastFrame);
    const bool loop = zone.loop;
    const bool reverse = zone.reverse;
    const double loopStart = static_cast<double>(zone.loopStart);
    const double loopEnd = static_cast<double>(zone.loopEnd);
    const double loopLength = loopEnd - loopStart;

    double position = voice.position;
    double ratio = voice.ratio;
    float level = voice.level;
    // Once the envelope gives its sustain level it keeps giving it until the release.
    bool steady = !voice.releasing && reachedSustain(settings, voice.age, outputRate);

    for (int i = 0; i < frames; ++i)
    {
        // Overshoot wraps back into [loopStart, loopEnd). For example, with a loop of 100–200,
        // going forward from 203.5 gives 103.5, and going in reverse from 98 gives −2 + 100,
        // landing at 198.
        if (loop && (reverse ? position < loopStart : position >= loopEnd))
        {
            double offset = std::fmod(position - loopStart, loopLength);
            if (offset < 0.0)
                offset += loopLength;
            position = loopStart + offset;
        }
        // Leaving the window ends the voice without writing back position or ratio, because the
        // slot is idle from then on.
        if (position >= end || position < start)
        {
            becomeIdle(voice);
            return;
        }

        if (voice.releasing)
        {
            // The level falls linearly from releaseLevel to 0 over releaseLength samples, and the
            // voice goes idle once releaseAge passes the length.
            level = voice.releaseLevel *
                    static_cast<float>(
                        std::max(1.0 - static_cast<double>(voice.releaseAge) / voice.releaseLength, 0.0));
            ++voice.releaseAge;
            if (static_cast<double>(voice.releaseAge) > voice.releaseLength)
            {
                voice.level = level;
                becomeIdle(voice);
                return;
            }
        }
        else if (steady)
            level = settings.sustain;
        else
        {
            level = samplerEnvelopeLevel(settings, voice.age, outputRate);
            steady = reachedSustain(settings, voice.age, outputRate);
        }

        // Clamping to the last frame keeps both reads inside the window, because a position in
        // [last, end) reads the last frame twice.
        const double p = std::min(position, last);
        const auto i0 = static_cast<std::uint64_t>(static_cast<std::int64_t>(p));
        std::uint64_t i1 = i0 < lastFrame ? i0 + 1 : lastFrame;
        // When the next frame would be loopEnd inside a loop, interpolation blends toward
        // loopStart, matching where playback continues.
        if (loop && i1 == zone.loopEnd && i0 >= zone.loopStart && i0 < zone.loopEnd)
            i1 = zone.loopStart;
        const auto fraction = static_cast<float>(p - static_cast<double>(i0));
        float left0 = 0.0f;
        float right0 = 0.0f;
        float left1 = 0.0f;
        float right1 = 0.0f;
        reader.read(i0, left0, right0);
        reader.read(i1, left1, right1);
        // This is linear interpolation between neighbouring frames. For example, a position of
        // 10.25 gives 75% of frame 10 and 25% of frame 11.
        const float leftSample = left0 + (left1 - left0) * fraction;
        const float rightSample = right0 + (right1 - right0) * fraction;
        left[i] += leftSample * leftGain * level;
        right[i] += rightSample * rightGain * level;

        ++voice.age;
        if (voice.glideRemaining > 0)
        {
            ratio += voice.glideStep;
            // The last glide step sets targetRatio exactly, so rounding errors from repeated
            // additions do not remain.
            if (--voice.glideRemaining == 0)
                ratio = voice.targetRatio;
        }
        position = reverse ? position - ratio : position + ratio;
    }
    // Position, ratio and level are kept in locals for the block and stored once at the end.
    voice.position = position;
    voice.ratio = ratio;
    voice.level = level;
}

} // namespace

float samplerEnvelopeLevel(const SamplerZone& zone, std::uint64_t age, double outputRate) noexcept
{
    const double t = static_cast<double>(age) / outputRate;
    const double attack = zone.attack;
    const double decay = zone.decay;
    // The attack rises linearly from 0 to 1; with a zero attack the envelope starts at full level.
    if (attack > 0.0 && t < attack)
        return static_cast<float>(t / attack);
    if (decay > 0.0 && t < attack + decay)
        return static_cast<float>(1.0 - (1.0 - static_cast<double>(zone.sustain)) * (t - attack) / decay);
    return zone.sustain;
}

void renderSamplerVoice(SamplerVoice& voice, double outputRate, float* left, float* right, float leftGain,
                        float rightGain, int frames) noexcept
{
    const SamplerPlayZone& zone = *voice.zone;
    // A non-null float pointer selects float reading; otherwise the 16-bit samples are read. Each
    // of the four format and channel pairs gets its own renderWith instance.
    if (zone.floatSamples != nullptr)
    {
        if (zone.channels == 2)
            renderWith(FrameReader<float, 2> { zone.floatSamples }, voice, outputRate, left, right, leftGain,
                       rightGain, frames);
        else
            renderWith(FrameReader<float, 1> { zone.floatSamples }, voice, outputRate, left, right, leftGain,
                       rightGain, frames);
    }
    else if (zone.channels == 2)
        renderWith(FrameReader<std::int16_t, 2> { zone.samples }, voice, outputRate, left, right, leftGain,
                   rightGain, frames);
    else
        renderWith(FrameReader<std::int16_t, 1> { zone.samples }, voice, outputRate, left, right, leftGain,
                   rightGain, frames);
}

} // namespace quillvane
