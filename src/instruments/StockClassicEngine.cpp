// The Classic engine of the stock effects: coefficients once per block from the raw parameter
// values, some values read again at every sample, mostly single precision.
//
// Audio thread: no locks, no allocation, no I/O.

#include "instruments/StockEffectParameters.h"
#include "instruments/StockProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quillvane
{

// Runs the Classic version of the effect chosen at construction, in place on channels 0 and 1.
// Only the compressor and limiter return something other than 0: the largest gain reduction in the
// block, in dB.
float StockProcessor::processClassic(juce::AudioBuffer<float>& buffer, BlockTiming timing) noexcept
{
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    const int samples = buffer.getNumSamples();
    switch (effect)
    {
        case Effect::eq:
            classicEq(left, right, samples);
            break;
        case Effect::compressor:
        {
            const DetectorChannels detector = compressorDetector(buffer);
            return classicCompressor(left, right, detector.left, detector.right, samples);
        }
        case Effect::saturation:
            classicSaturation(left, right, samples);
            break;
        case Effect::delay:
            classicDelay(left, right, samples, timing);
            break;
        case Effect::reverb:
            classicReverb(left, right, samples);
            break;
        case Effect::limiter:
            return classicLimiter(left, right, samples);
        case Effect::chorus:
            classicChorus(left, right, samples);
            break;
        case Effect::filter:
            classicFilter(left, right, samples);
            break;
        case Effect::bitcrusher:
            classicBitcrusher(left, right, samples);
            break;
        case Effect::gate:
            classicGate(left, right, samples, timing);
            break;
    }
    return 0.0f;
}

void StockProcessor::designEq(double low, double mid, double high, double frequency) noexcept
{
    // The same values give the same coefficients, and most of the time nothing moves.
    const std::array<double, 5> wanted { low, mid, high, frequency, sampleRate };
    // The cache key includes `sampleRate`, so a new sample rate forces a redesign even when the
    // parameters have not changed.
    if (wanted == designedEq)
        return;
    designedEq = wanted;
    for (auto& channel : biquads)
    {
        // Corner frequencies are capped by the sample rate. At 8 kHz the mid peak is capped at
        // 3,200 Hz and the 7 kHz high shelf also drops to 3,200 Hz, keeping both below Nyquist.
        designLowShelf(channel[0], low, std::min(0.3 * sampleRate, 120.0), sampleRate);
        designPeak(channel[1], mid, std::min(0.4 * sampleRate, frequency), sampleRate);
        designHighShelf(channel[2], high, std::min(0.4 * sampleRate, 7'000.0), sampleRate);
    }
}

// Each channel runs its own three sections (low shelf, peak, high shelf) in series, in double
// precision, rounding back to float once per sample.
void StockProcessor::classicEq(float* left, float* right, int samples) noexcept
{
    designEq(param(0), param(1), param(2), param(3));
    float* channels[2] { left, right };
    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& sections = biquads[c];
        float* data = channels[c];
        for (int i = 0; i < samples; ++i)
        {
            float x = data[i];
            for (auto& section : sections)
                x = static_cast<float>(section.process(x));
            data[i] = x;
        }
    }
}

// `a` and `b` are the detector channels, either the main input or the sidechain. Gain is computed
// from them but applied to `left` and `right`, linked across both channels.
float StockProcessor::classicCompressor(float* left, float* right, const float* a, const float* b,
                                        int samples) noexcept
{
    const auto attack = static_cast<float>(onePole(param(2)));
    const auto release = static_cast<float>(onePole(param(3)));
    const float makeup = std::pow(10.0f, param(4) / 20.0f);
    float largest = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        // Peak detection on the louder detector channel.
        const float x = std::max(std::abs(a[i]), std::abs(b[i]));
        // A rising level uses the attack coefficient and a falling one the release coefficient,
        // both from `onePole`; a coefficient near 1 changes the envelope slowly.
        const float c = x > compressorEnvelope ? attack : release;
        compressorEnvelope = (1.0f - c) * x + c * compressorEnvelope;
        // Level above threshold in dB. The 1e-9 floor keeps log10 finite when the envelope is
        // zero.
        const float over = std::max(0.0f, 20.0f * std::log10(std::max(compressorEnvelope, 1e-9f)) - param(0));
        // Ratio 4 with the envelope at -6 dB and threshold -18 dB: over = 12 dB, reduction = 0.75
        // × 12 = 9 dB. Ratio 1 gives no reduction.
        const float reduction = (1.0f - 1.0f / param(1)) * over;
        largest = std::max(largest, reduction);
        const float gain = std::pow(10.0f, -reduction / 20.0f) * makeup;
        left[i] *= gain;
        right[i] *= gain;
    }
    return largest;
}

void StockProcessor::classicSaturation(float* left, float* right, int samples) noexcept
{
    const float drive = std::pow(10.0f, param(0) / 20.0f);
    const float mix = param(1);
    const float output = std::pow(10.0f, param(2) / 20.0f);
    // Dividing by the square root of the drive gain offsets part of the level increase from
    // driving tanh. For example, 8 dB of drive is ×2.51, and the wet signal is divided by 1.58.
    const float normalise = std::sqrt(drive);
    float* channels[2] { left, right };
    for (std::size_t c = 0; c < 2; ++c)
    {
        float* data = channels[c];
        for (int i = 0; i < samples; ++i)
        {
            // The output is built from the previous input `p`, so this engine is one sample late;
            // `prepareToPlay` reports one sample of latency for saturation.
            const float p = previousInput[c];
            previousInput[c] = data[i];
            // Keeps the Studio shaper's history current, so a switch of engine does not click.
            shaper[c].process(static_cast<double>(drive * data[i]));
            data[i] = (std::tanh(drive * p) * mix / normalise + (1.0f - mix) * p) * output;
        }
    }
}

// Both channels share one delay time and feedback. The ring buffer position `writePosition` is
// shared with the chorus and limiter, so it is reduced modulo this line's length first.
void StockProcessor::classicDelay(float* left, float* right, int samples, BlockTiming timing) noexcept
{
    auto& line0 = delayLines[0];
    auto& line1 = delayLines[1];
    const std::size_t n = line0.size();
    const double seconds = delayTimeSeconds(param(0), param(3), param(4), timing.tempo);
    // Delay in whole samples, at least 1 and at most one less than the line length. A synced whole
    // note at 4 BPM (60 s) is cut to the line length, which `prepareToPlay` sets to 12 s plus 128
    // samples.
    const auto d = static_cast<std::size_t>(
        std::clamp(std::trunc(seconds * sampleRate), 1.0, static_cast<double>(n - 1)));
    const float feedback = param(1);
    const float mix = param(2);
    auto w = static_cast<std::size_t>(writePosition % n);
    for (int i = 0; i < samples; ++i)
    {
        // Adding `n` before subtracting keeps the unsigned index from wrapping below zero.
        const std::size_t r = (w + n - d) % n;
        const float dl = line0[r];
        const float dr = line1[r];
        // Each slot is read before it is overwritten, and feedback is taken from the delayed
        // signal, so the feedback maximum of 0.95 keeps repeats decaying.
        line0[w] = dl * feedback + left[i];
        line1[w] = dr * feedback + right[i];
        left[i] = mix * dl + (1.0f - mix) * left[i];
        right[i] = mix * dr + (1.0f - mix) * right[i];
        w = (w + 1) % n;
    }
    writePosition = w;
}

// Parameters are pushed to `juce::Reverb` every block. Dry is 1 − wet, so the mix is a crossfade.
void StockProcessor::classicReverb(float* left, float* right, int samples) noexcept
{
    juce::Reverb::Parameters settings;
    settings.roomSize = param(0);
    settings.damping = param(1);
    settings.wetLevel = param(2);
    settings.dryLevel = 1.0f - param(2);
    settings.width = param(3);
    settings.freezeMode = 0.0f;
    reverb.setParameters(settings);
    reverb.processStereo(left, right, samples);
}

// The ceiling is a linear gain: -1 dB gives about 0.891. Each sample goes through `limitSample`,
// which delays it by 64 samples.
float StockProcessor::classicLimiter(float* left, float* right, int samples) noexcept
{
    const double ceiling = std::pow(10.0, param(0) / 20.0);
    const double release = onePole(param(1));
    float largest = 0.0f;
    for (int i = 0; i < samples; ++i)
        largest = std::max(largest, limitSample(left[i], right[i], ceiling, release));
    return largest;
}

// Writes the dry input first, then reads back at a delay of 12 ms ± 9 ms × depth, i.e. 3 to 21 ms.
// At 48 kHz that is 144 to 1,008 samples, within the 0.05 s plus 128 samples line that
// `prepareToPlay` allocates.
void StockProcessor::classicChorus(float* left, float* right, int samples) noexcept
{
    auto& line0 = delayLines[0];
    auto& line1 = delayLines[1];
    const std::size_t n = line0.size();
    const float mix = param(2);
    float* channels[2] { left, right };
    std::vector<float>* lines[2] { &line0, &line1 };
    auto w = static_cast<std::size_t>(writePosition % n);
    for (int i = 0; i < samples; ++i)
    {
        line0[w] = left[i];
        line1[w] = right[i];
        const double depth = param(1);
        for (std::size_t c = 0; c < 2; ++c)
        {
            const double swing =
                std::sin(2.0 * std::numbers::pi * (chorusPhase + 0.25 * static_cast<double>(c)));
            // Starting from `w + n` keeps `position` positive, because the largest delay is
            // shorter than the line.
            const double position =
                static_cast<double>(w + n) - (swing * (depth * 0.009) + 0.012) * sampleRate;
            const double whole = std::floor(position);
            const auto index = static_cast<std::size_t>(whole) % n;
            const auto fraction = static_cast<float>(position - whole);
            const auto& line = *lines[c];
            // Linear interpolation between two neighbouring slots, weighted by the fractional part
            // of the read position.
            const float wet = (1.0f - fraction) * line[index] + fraction * line[(index + 1) % n];
            channels[c][i] = mix * wet + (1.0f - mix) * channels[c][i];
        }
        // The LFO phase stays in [0, 1); at 0.4 Hz and 48 kHz it advances by about 8.3e-6 per
        // sample.
        const double advanced = chorusPhase + param(0) / sampleRate;
        chorusPhase = advanced - std::floor(advanced);
        w = (w + 1) % n;
    }
    writePosition = w;
}

// Redesigns the section every block; `setNormalised` keeps the filter state, so parameter changes
// do not reset the filter.
void StockProcessor::classicFilter(float* left, float* right, int samples) noexcept
{
    for (auto& channel : biquads)
        designClassicFilter(channel[0], param(0), param(1), param(2), sampleRate);
    float* channels[2] { left, right };
    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& section = biquads[c][0];
        float* data = channels[c];
        for (int i = 0; i < samples; ++i)
        {
            const float x = data[i];
            const auto y = static_cast<float>(section.process(x));
            const float mix = param(3);
            data[i] = y * mix + (1.0f - mix) * x;
        }
    }
}

void StockProcessor::classicBitcrusher(float* left, float* right, int samples) noexcept
{
    // Quantisation steps per unit of amplitude: 12 bits gives 2^11 = 2,048, so a sample becomes
    // round(2048 x) / 2048 after clamping to [-1, 1].
    const float steps = std::exp2(std::round(param(0)) - 1.0f);
    const int hold = static_cast<int>(std::lround(param(1)));
    const float mix = param(2);
    for (int i = 0; i < samples; ++i)
    {
        // `countdown` survives between blocks, so holds continue across block edges. With `hold`
        // 4, a new value is taken every fourth sample; with `hold` 1, on every sample.
        if (countdown <= 0)
        {
            heldSample[0] = std::round(steps * std::clamp(left[i], -1.0f, 1.0f)) / steps;
            heldSample[1] = std::round(steps * std::clamp(right[i], -1.0f, 1.0f)) / steps;
            countdown = hold;
        }
        --countdown;
        left[i] = (1.0f - mix) * left[i] + mix * heldSample[0];
        right[i] = (1.0f - mix) * right[i] + mix * heldSample[1];
    }
}

void StockProcessor::classicGate(float* left, float* right, int samples, BlockTiming timing) noexcept
{
    const double noteLength = divisionNoteLength(param(0));
    // Converts the smoothing one-pole coefficient into the fraction of the remaining distance the
    // gain closes each sample.
    const auto approach = static_cast<float>(1.0 - onePole(param(4)));
    // At 120 BPM and 48 kHz this is 120 / 2,880,000, about 4.17e-5 quarter notes per sample.
    const double quartersPerSample = timing.tempo / (60.0 * sampleRate);
    for (int i = 0; i < samples; ++i)
    {
        // Position in gate cycles. The host's quarter-note position divided by the note length,
        // plus the offset parameter, so the gate follows the song position.
        const double cycle = (i * quartersPerSample + timing.start) / noteLength + param(3);
        const double phase = cycle - std::floor(cycle);
        // The gate is open while the cycle phase is below the duty fraction. When closed, the gain
        // heads to 1 − depth, so depth 1 mutes fully.
        const float target = param(2) > phase ? 1.0f : 1.0f - param(1);
        gateGain = gateGain + approach * (target - gateGain);
        left[i] *= gateGain;
        right[i] *= gateGain;
    }
}

} // namespace quillvane
