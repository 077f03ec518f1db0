// The Studio engine of the stock effects: sample by sample, every parameter read from its
// 12 ms smoother slot (advanced before each sample), double precision throughout.
//
// Audio thread: no locks, no allocation, no I/O.

#include "instruments/StockEffectParameters.h"
#include "instruments/StockProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillvane
{
namespace
{

// Amplitude ratio for a level in dB: 0 dB gives 1, +20 dB gives 10 and -6 dB about 0.501.
double decibelsToGain(double decibels) noexcept
{
    return std::pow(10.0, decibels / 20.0);
}

} // namespace

// Sends a block to the current effect's Studio routine, writing channels 0 and 1 in place without
// checking the channel count. Only the compressor and the limiter report their largest gain
// reduction; every other effect breaks out of the switch and returns 0.
float StockProcessor::processStudio(juce::AudioBuffer<float>& buffer, BlockTiming timing) noexcept
{
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    const int samples = buffer.getNumSamples();
    switch (effect)
    {
        case Effect::eq:
            studioEq(left, right, samples);
            break;
        case Effect::compressor:
        {
            // The detector may read the sidechain pair while the gain is still applied to the main
            // pair.
            const DetectorChannels detector = compressorDetector(buffer);
            return studioCompressor(left, right, detector.left, detector.right, samples);
        }
        case Effect::saturation:
            studioSaturation(left, right, samples);
            break;
        case Effect::delay:
            studioDelay(left, right, samples, timing);
            break;
        case Effect::reverb:
            studioReverb(left, right, samples);
            break;
        case Effect::limiter:
            return studioLimiter(left, right, samples);
        case Effect::chorus:
            studioChorus(left, right, samples);
            break;
        case Effect::filter:
            studioFilter(left, right, samples);
            break;
        case Effect::bitcrusher:
            studioBitcrusher(left, right, samples);
            break;
        case Effect::gate:
            studioGate(left, right, samples, timing);
            break;
    }
    return 0.0f;
}

void StockProcessor::studioEq(float* left, float* right, int samples) noexcept
{
    // Both channels run side by side in one vector register: the same operations per channel
    // as BiquadSection::process, half the instructions.
    using Pair = double __attribute__((vector_size(16)));
    // Local packed copies of each section's coefficients and states. The states are loaded from
    // biquads and written back at the end, so filtering continues across blocks and across engine
    // switches.
    std::array<Pair, 3> b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, z1 {}, z2 {};
    // Re-packs the coefficients; it has to run after every designEq, because designEq writes only
    // to the BiquadSection members.
    const auto takeCoefficients = [&]
    {
        for (std::size_t s = 0; s < 3; ++s)
        {
            const BiquadSection& l = biquads[0][s];
            const BiquadSection& r = biquads[1][s];
            b0[s] = Pair { l.b0, r.b0 };
            b1[s] = Pair { l.b1, r.b1 };
            b2[s] = Pair { l.b2, r.b2 };
            a1[s] = Pair { l.a1, r.a1 };
            a2[s] = Pair { l.a2, r.a2 };
        }
    };
    takeCoefficients();
    for (std::size_t s = 0; s < 3; ++s)
    {
        z1[s] = Pair { biquads[0][s].z1, biquads[1][s].z1 };
        z2[s] = Pair { biquads[0][s].z2, biquads[1][s].z2 };
    }
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        // Coefficients follow the smoothed gains every 16 samples, starting with the first.
        if (countdown-- <= 0)
        {
            designEq(smoothed(0), smoothed(1), smoothed(2), smoothed(3));
            takeCoefficients();
            countdown = 15;
        }
        Pair x { left[i], right[i] };
        // Transposed direct form II, with the three sections in series: each section's output y
        // becomes the next section's input.
        for (std::size_t s = 0; s < 3; ++s)
        {
            const Pair y = b0[s] * x + z1[s];
            z1[s] = b1[s] * x - a1[s] * y + z2[s];
            z2[s] = b2[s] * x - a2[s] * y;
            x = y;
        }
        left[i] = static_cast<float>(x[0]);
        right[i] = static_cast<float>(x[1]);
    }
    // Saves the states so the next block, in either engine, resumes from them.
    for (std::size_t s = 0; s < 3; ++s)
    {
        biquads[0][s].z1 = z1[s][0];
        biquads[1][s].z1 = z1[s][1];
        biquads[0][s].z2 = z2[s][0];
        biquads[1][s].z2 = z2[s][1];
    }
}

// Feed-forward compressor. The detector level is the larger magnitude of the two detector
// channels, optionally high-passed, then followed by a one-pole envelope. A soft-knee gain
// computer turns that level into a reduction in dB, which is applied to the main pair.
float StockProcessor::studioCompressor(float* left, float* right, const float* a, const float* b,
                                       int samples) noexcept
{
    // The smoothed values mostly stand still and the gain often does: the coefficients and the
    // gain are worked out again only when what they come from changes.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to every value, so the first sample always works out the filter, attack,
    // release and gain.
    double filterFrequency = none;
    double attackMilliseconds = none;
    double attack = 0.0;
    double releaseMilliseconds = none;
    double release = 0.0;
    double gainDecibels = none;
    double compressedGain = 1.0;
    float largest = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        const double highpass = smoothed(8);
        double detectA = a[i];
        double detectB = b[i];
        // A slot 8 value below 1 skips the detector high-pass. Otherwise the cutoff is clamped to
        // 10 Hz to 0.45 of the rate, so 30,000 at 48 kHz becomes 21,600.
        if (highpass >= 1.0)
        {
            const double frequency = std::clamp(highpass, 10.0, 0.45 * sampleRate);
            if (frequency != filterFrequency)
            {
                filterFrequency = frequency;
                detectorSvf[0].setCoefficients(frequency, 1.0 / 0.707, sampleRate);
                // Only the left filter is designed; the right one copies g, k and a1, so both
                // share coefficients but keep their own state.
                detectorSvf[1].g = detectorSvf[0].g;
                detectorSvf[1].k = detectorSvf[0].k;
                detectorSvf[1].a1 = detectorSvf[0].a1;
            }
            detectA = detectorSvf[0].process(detectA, 1.0);
            detectB = detectorSvf[1].process(detectB, 1.0);
        }
        const double x = std::max(std::abs(detectA), std::abs(detectB));
        double c = 0.0;
        // c is the share of the old envelope kept: the attack coefficient while the level rises,
        // the release coefficient while it falls or holds.
        if (x > compressorEnvelope)
        {
            if (smoothed(2) != attackMilliseconds)
            {
                attackMilliseconds = smoothed(2);
                attack = onePole(attackMilliseconds);
            }
            c = attack;
        }
        else
        {
            if (smoothed(3) != releaseMilliseconds)
            {
                releaseMilliseconds = smoothed(3);
                release = onePole(releaseMilliseconds);
            }
            c = release;
        }
        compressorEnvelope = static_cast<float>((1.0 - c) * x + c * compressorEnvelope);

        // Envelope level in dB above slot 0, floored at 1e-9 (-180 dB) so silence never takes the
        // log of zero.
        const double over =
            20.0 * std::log10(std::max(static_cast<double>(compressorEnvelope), 1e-9)) - smoothed(0);
        const double slope = 1.0 - 1.0 / smoothed(1);
        const double knee = smoothed(6);
        // Inside the knee the reduction grows quadratically and meets the straight line at its
        // edges. With slope 0.75 (ratio 4) and knee 6: over 0 gives 0.75*9/12 = 0.5625 dB, over 3
        // gives 2.25 dB, and over 6 gives 4.5 dB.
        const double reduction = knee > 0.0 && std::abs(over) < knee / 2.0
                                     ? slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee)
                                     : slope * std::max(over, 0.0);
        largest = std::max(largest, static_cast<float>(reduction));
        const double mix = smoothed(7);
        // Slot 4 is added in dB; the pow call runs again only when the net dB value changes.
        if (smoothed(4) - reduction != gainDecibels)
        {
            gainDecibels = smoothed(4) - reduction;
            compressedGain = decibelsToGain(gainDecibels);
        }
        // Blends toward unity gain, so mix 0 leaves the signal untouched and mix 1 applies the
        // full gain.
        const double gain = mix * compressedGain + 1.0 - mix;
        left[i] = static_cast<float>(gain * left[i]);
        right[i] = static_cast<float>(gain * right[i]);
    }
    return largest;
}

// The dry path is the input one sample late, kept in previousInput across blocks. The shaped path
// is divided by the square root of the drive: +12 dB drive (about 3.98) is divided by about 1.995,
// so roughly half the boost remains.
void StockProcessor::studioSaturation(float* left, float* right, int samples) noexcept
{
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        const double drive = decibelsToGain(smoothed(0));
        const double mix = smoothed(1);
        const double output = decibelsToGain(smoothed(2));
        const double normalise = std::sqrt(drive);
        float* channels[2] { left, right };
        for (std::size_t c = 0; c < 2; ++c)
        {
            const double p = previousInput[c];
            previousInput[c] = channels[c][i];
            const double shaped = shaper[c].process(drive * channels[c][i]) / normalise;
            channels[c][i] = static_cast<float>(((1.0 - mix) * p + mix * shaped) * output);
        }
    }
}

// The delay time is read once per block from the raw slots 0, 3 and 4 and the host tempo, while
// feedback and mix are smoothed per sample.
void StockProcessor::studioDelay(float* left, float* right, int samples, BlockTiming timing) noexcept
{
    auto& line0 = delayLines[0];
    auto& line1 = delayLines[1];
    const std::size_t n = line0.size();
    const double seconds = delayTimeSeconds(param(0), param(3), param(4), timing.tempo);
    // Whole samples, kept between 1 and n-2: 0.25 s at 48 kHz gives 12,000.
    const double target = std::clamp(std::floor(seconds * sampleRate), 1.0, static_cast<double>(n - 2));
    // A zero current delay means no time has been set yet, so the first block starts on the target
    // without a fade.
    if (currentDelaySamples == 0.0)
        previousDelaySamples = currentDelaySamples = target;
    // A 30 ms crossfade, for example 1,440 samples at 48 kHz, and never shorter than 1 sample.
    const int fadeLength = std::max(1, static_cast<int>(0.03 * sampleRate));
    auto w = static_cast<std::size_t>(writePosition % n);
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        // A new time waits for a running fade to end, so at most two taps ever sound.
        if (delayFadeRemaining == 0 && target != currentDelaySamples)
        {
            previousDelaySamples = currentDelaySamples;
            currentDelaySamples = target;
            delayFadeRemaining = fadeLength;
        }
        // v rises from 0 (all old tap) at the start of a fade toward 1 (all new tap); outside a
        // fade it is 1, and both taps read the same place.
        const double v =
            delayFadeRemaining > 0 ? 1.0 - static_cast<double>(delayFadeRemaining) / fadeLength : 1.0;
        // The taps are read before w is written, so a delay of d returns the input from d samples
        // ago; adding n keeps the unsigned subtraction from going below zero.
        const std::size_t readNew = (w + n - static_cast<std::size_t>(currentDelaySamples)) % n;
        const std::size_t readOld = (w + n - static_cast<std::size_t>(previousDelaySamples)) % n;
        const double dl = v * line0[readNew] + (1.0 - v) * line0[readOld];
        const double dr = v * line1[readNew] + (1.0 - v) * line1[readOld];
        const double feedback = smoothed(1);
        const double mix = smoothed(2);
        line0[w] = static_cast<float>(dl * feedback + left[i]);
        line1[w] = static_cast<float>(dr * feedback + right[i]);
        left[i] = static_cast<float>((1.0 - mix) * left[i] + mix * dl);
        right[i] = static_cast<float>((1.0 - mix) * right[i] + mix * dr);
        w = (w + 1) % n;
        if (delayFadeRemaining > 0)
            --delayFadeRemaining;
    }
    // w always stays below n, so the stored position is an index into the line.
    writePosition = w;
}

// juce::Reverb runs fully wet, one sample per call, and its parameters are refreshed every 16
// samples through the shared countdown. The dry/wet mix comes from slot 2 on every sample.
void StockProcessor::studioReverb(float* left, float* right, int samples) noexcept
{
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        if (countdown-- <= 0)
        {
            juce::Reverb::Parameters settings;
            settings.roomSize = static_cast<float>(smoothed(0));
            settings.damping = static_cast<float>(smoothed(1));
            settings.wetLevel = 1.0f;
            settings.dryLevel = 0.0f;
            settings.width = static_cast<float>(smoothed(3));
            settings.freezeMode = 0.0f;
            reverb.setParameters(settings);
            countdown = 15;
        }
        float wetLeft = left[i];
        float wetRight = right[i];
        reverb.processStereo(&wetLeft, &wetRight, 1);
        const double mix = smoothed(2);
        left[i] = static_cast<float>((1.0 - mix) * left[i] + mix * wetLeft);
        right[i] = static_cast<float>((1.0 - mix) * right[i] + mix * wetRight);
    }
}

// Slot 0 in dB gives the ceiling gain and slot 1 the release coefficient, both worked out on every
// sample. limitSample changes the pair in place and returns its reduction in dB.
float StockProcessor::studioLimiter(float* left, float* right, int samples) noexcept
{
    float largest = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        largest = std::max(largest,
                           limitSample(left[i], right[i], decibelsToGain(smoothed(0)), onePole(smoothed(1))));
    }
    return largest;
}

void StockProcessor::studioChorus(float* left, float* right, int samples) noexcept
{
    auto& line0 = delayLines[0];
    auto& line1 = delayLines[1];
    const std::size_t n = line0.size();
    float* channels[2] { left, right };
    std::vector<float>* lines[2] { &line0, &line1 };
    auto w = static_cast<std::size_t>(writePosition % n);
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        // The input is written before any read, so the lines hold the current sample.
        line0[w] = left[i];
        line1[w] = right[i];
        const double depth = smoothed(1);
        const double mix = smoothed(2);
        for (std::size_t c = 0; c < 2; ++c)
        {
            const double swing =
                std::sin(2.0 * std::numbers::pi * (chorusPhase + 0.25 * static_cast<double>(c)));
            // The read point sits 12 ms, plus or minus depth times 9 ms, behind w; at depth 1 and
            // 48 kHz it swings between 144 and 1,008 samples back. The right channel's LFO runs a
            // quarter cycle ahead of the left.
            const double position =
                static_cast<double>(w + n) - (swing * (depth * 0.009) + 0.012) * sampleRate;
            const double whole = std::floor(position);
            const auto index = static_cast<std::size_t>(whole) % n;
            const double fraction = position - whole;
            const auto& line = *lines[c];
            // Linear interpolation between the two neighbouring samples, wrapping at the end of
            // the line.
            const double wet = (1.0 - fraction) * line[index] + fraction * line[(index + 1) % n];
            channels[c][i] = static_cast<float>(mix * wet + (1.0 - mix) * channels[c][i]);
        }
        // Slot 0 advances the phase in cycles per second, wrapped into [0, 1).
        const double advanced = chorusPhase + smoothed(0) / sampleRate;
        chorusPhase = advanced - std::floor(advanced);
        w = (w + 1) % n;
    }
    writePosition = w;
}

void StockProcessor::studioFilter(float* left, float* right, int samples) noexcept
{
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        const double mode = smoothed(0);
        // Slot 2 maps to Q linearly: 0 gives 0.707 and 1 gives 5.707, within the clamp of 0.5 to
        // 12.
        const double q = std::clamp(5.0 * smoothed(2) + 0.707, 0.5, 12.0);
        const double frequency = std::clamp(smoothed(1), 10.0, 0.45 * sampleRate);
        filterSvf[0].setCoefficients(frequency, 1.0 / q, sampleRate);
        filterSvf[1].g = filterSvf[0].g;
        filterSvf[1].k = filterSvf[0].k;
        filterSvf[1].a1 = filterSvf[0].a1;
        const double mix = smoothed(3);
        const double l = left[i];
        const double r = right[i];
        left[i] = static_cast<float>((1.0 - mix) * l + mix * filterSvf[0].process(l, mode));
        right[i] = static_cast<float>((1.0 - mix) * r + mix * filterSvf[1].process(r, mode));
    }
}

// Quantises to steps = 2^(round(slot 0) - 1) levels per unit, so 8 gives a spacing of 1/128. Each
// quantised value is held for round(slot 1) samples, counted with the shared countdown so a hold
// can span blocks; a hold of 0 or 1 takes a new value on every sample.
void StockProcessor::studioBitcrusher(float* left, float* right, int samples) noexcept
{
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        const double steps = std::exp2(std::round(smoothed(0)) - 1.0);
        if (countdown <= 0)
        {
            heldSample[0] =
                static_cast<float>(std::round(steps * std::clamp<double>(left[i], -1.0, 1.0)) / steps);
            heldSample[1] =
                static_cast<float>(std::round(steps * std::clamp<double>(right[i], -1.0, 1.0)) / steps);
            countdown = static_cast<int>(std::lround(smoothed(1)));
        }
        --countdown;
        const double mix = smoothed(2);
        left[i] = static_cast<float>((1.0 - mix) * left[i] + mix * heldSample[0]);
        right[i] = static_cast<float>((1.0 - mix) * right[i] + mix * heldSample[1]);
    }
}

// The block's position in quarter notes, divided by the division length from slot 0 and offset by
// slot 3, gives a cycle phase. While that phase is below slot 2 the target is 1; otherwise the
// target is 1 minus slot 1. gateGain glides toward the target at a rate set by slot 4, and the
// state carries across blocks. At 120 BPM and 48 kHz, each sample advances 1/24,000 of a quarter
// note.
void StockProcessor::studioGate(float* left, float* right, int samples, BlockTiming timing) noexcept
{
    const double quartersPerSample = timing.tempo / (60.0 * sampleRate);
    for (int i = 0; i < samples; ++i)
    {
        smoother.advance();
        const double cycle =
            (i * quartersPerSample + timing.start) / divisionNoteLength(smoothed(0)) + smoothed(3);
        const double phase = cycle - std::floor(cycle);
        const double target = smoothed(2) > phase ? 1.0 : 1.0 - smoothed(1);
        const double approach = 1.0 - onePole(smoothed(4));
        gateGain = static_cast<float>(gateGain + approach * (target - gateGain));
        left[i] *= gateGain;
        right[i] *= gateGain;
    }
}

} // namespace quillvane
