// The per-sample voices of the Vuzuz Odi. Audio thread: no locks, no allocation, no I/O.

#include "instruments/SoundLabEngine.h"
#include "instruments/SoundLabRows.h"
#include "instruments/StudioOscillator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillvane
{
namespace
{

namespace row = soundlab_row;
constexpr double twoPi = 2.0 * std::numbers::pi;

// Fractional part in [0, 1): 1.25 gives 0.25 and -0.25 gives 0.75.
double wrap(double phase) noexcept
{
    return phase - std::floor(phase);
}

} // namespace

// The integer part of `wave`, clamped to 0-3, picks a shape and the fraction crossfades toward the
// next one. For example, wave 1.3 is 70% shape 1 and 30% shape 2. Above 3, both indices clamp to
// shape 3.
double morphedOscillator(double wave, double phase, double increment) noexcept
{
    const double whole = std::clamp(std::floor(wave), 0.0, 3.0);
    const int i = static_cast<int>(whole);
    const double t = std::clamp(wave - whole, 0.0, 1.0);
    const double a = studioOscillator(i, phase, increment, 0.5);
    if (t == 0.0)
        return a;
    return a * (1.0 - t) + studioOscillator(std::min(i + 1, 3), phase, increment, 0.5) * t;
}

// Derives the values renderMelodicVoice reads from `shared`, so they follow `current` and lfoPhase
// only as of the last call here. For example, drive 6 dB gives a gain of about 1.995 and a normal
// of about 0.708; detune 1200 cents gives a ratio of 2; resonance 0 gives damping 1/0.707 ≈ 1.414.
// A glide of 0.001 or less sets the coefficient to 0, which jumps straight to the target.
void SoundLabEngine::updateMelodicShared() noexcept
{
    const auto& p = current;
    shared.driveGain = std::pow(10.0, p[row::drive] / 20.0);
    shared.driveNormal = 1.0 / std::sqrt(shared.driveGain);
    shared.glideCoefficient = p[row::glide] > 0.001 ? std::exp(-1.0 / (p[row::glide] * sampleRate)) : 0.0;
    shared.lfoFactor = std::exp2(std::sin(twoPi * lfoPhase) * p[row::lfoDepth]);
    shared.detuneRatio = std::exp2(p[row::detune] / 1200.0);
    shared.damping = 1.0 / std::clamp(p[row::resonance] * 3.5 + 0.707, 0.5, 12.0);
}

// A 32-bit xorshift with shifts 13, 17 and 5. A zero state stays zero, so the state must start
// nonzero. Multiplying by 2^-31 and subtracting 1 maps the state into [-1, 1).
double SoundLabEngine::nextNoise(SoundLabVoice& voice) noexcept
{
    std::uint32_t x = voice.noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    voice.noiseState = x;
    return static_cast<float>(x * 0x1p-31 - 1.0);
}

double SoundLabEngine::renderMelodicVoice(SoundLabVoice& voice) noexcept
{
    const double sr = sampleRate;
    const auto& p = current;
    // Stages 1 to 4 are attack, decay, sustain and release. Any other stage resets the voice and
    // returns silence.
    switch (voice.stage)
    {
        case 1:
        {
            const double n = std::max(sr * p[row::attack], 1.0);
            // A one-pole step toward 1.0001 with a per-sample coefficient chosen so the gap
            // shrinks by exp(-9.21), about 1e-4, over n samples. Level then snaps to 1.
            voice.level += (1.0 - std::exp(-9.210340371976184 / n)) * (1.0001 - voice.level);
            if (static_cast<double>(++voice.stageSamples) >= n)
            {
                voice.level = 1.0;
                voice.stage = 2;
                voice.stageSamples = 0;
            }
            break;
        }
        case 2:
        {
            const double n = std::max(sr * p[row::decay], 1.0);
            const double k = static_cast<double>(voice.stageSamples);
            // At k = n the exponential has fallen to exp(-6.91), about 0.001, so level reaches
            // sustain almost continuously before the snap.
            voice.level = std::exp(-6.907755278982137 * k / n) * (1.0 - p[row::sustain]) + p[row::sustain];
            if (static_cast<double>(++voice.stageSamples) >= n)
            {
                voice.level = p[row::sustain];
                voice.stage = 3;
                voice.stageSamples = 0;
            }
            break;
        }
        case 3:
            voice.level = p[row::sustain];
            break;
        case 4:
        {
            const double n = std::max(sr * p[row::release], 1.0);
            const double k = static_cast<double>(voice.stageSamples);
            // Falls from releaseStart to about 1e-5 of it over n samples. Reaching n samples, or a
            // level below 1e-7, clears the voice.
            voice.level = std::exp(-11.512925464970229 * k / n) * voice.releaseStart;
            if (static_cast<double>(++voice.stageSamples) >= n || voice.level < 1e-7)
            {
                voice = SoundLabVoice {};
                return 0.0;
            }
            break;
        }
        default:
            voice = SoundLabVoice {};
            return 0.0;
    }

    const double target = noteFrequency(voice.note, voice.slot);
    const bool mono = p[row::mono] > 0.5;
    // Glide applies only in mono mode: each sample moves the frequency (1 - coefficient) of the
    // remaining way to the target.
    if (mono && p[row::glide] > 0.001)
        voice.frequency = shared.glideCoefficient * (voice.frequency - target) + target;
    else
        voice.frequency = target;

    // The pitch envelope factor starts at 2^(drop/12) and relaxes toward 1 with time constant
    // pitchDecay. For example, drop 12 starts one octave up.
    const double m =
        std::exp2(std::exp(-voice.time / std::max(p[row::pitchDecay], 0.001)) * p[row::pitchDrop] / 12.0);
    // Increments are capped below half a cycle per sample. The sub oscillator runs at half of
    // oscillator 1's increment.
    const double inc1 = std::min(m * voice.frequency / sr, 0.42);
    const double inc2 = std::min(shared.detuneRatio * inc1, 0.44);
    voice.phase1 = wrap(voice.phase1 + inc1);
    voice.phase2 = wrap(voice.phase2 + inc2);
    voice.subPhase = wrap(voice.subPhase + inc1 / 2.0);

    const double noise = nextNoise(voice);
    // Terms whose level is exactly 0 are skipped: they would add nothing.
    double x = noise * p[row::noise] * 0.15;
    if (p[row::blend] != 1.0)
        x += morphedOscillator(p[row::wave1], voice.phase1, inc1) * (1.0 - p[row::blend]);
    if (p[row::blend] != 0.0)
        x += morphedOscillator(p[row::wave2], voice.phase2, inc2) * p[row::blend];
    if (p[row::sub] != 0.0)
        x += std::sin(twoPi * voice.subPhase) * p[row::sub];
    if (voice.mode == 1)
    {
        // Weights are 1 while the harmonic's increment stays at or below 0.40 and fall to 0 at
        // 0.46, fading harmonics out as they near Nyquist.
        const double w2 = std::clamp((0.46 - 2.0 * inc1) / 0.06, 0.0, 1.0);
        const double w3 = std::clamp((0.46 - 3.0 * inc1) / 0.06, 0.0, 1.0);
        x += std::sin(2.0 * twoPi * voice.phase1) * p[row::tone] * 0.24 * w2 +
             std::sin(3.0 * twoPi * voice.phase1) * p[row::tone] * 0.09 * w3;
    }

    const double envelope =
        p[row::filterEnv] == 0.0
            ? p[row::cutoff]
            : std::exp(-voice.time / std::max(p[row::filterDecay], 0.01)) * p[row::filterEnv] +
                  p[row::cutoff];
    // The cutoff, plus a decaying filter envelope, is scaled by the LFO and clamped between 10 Hz
    // and 0.45 × the sample rate so the tan below stays finite.
    const double fc = std::clamp(shared.lfoFactor * envelope, 10.0, 0.45 * sr);
    // A trapezoidal state-variable filter: g = tan(pi × fc / sr), k is the damping, and only the
    // lowpass output `lp` is used.
    const double g = std::tan(std::numbers::pi * fc / sr);
    const double k = shared.damping;
    const double a = 1.0 / (1.0 + g * (g + k));
    double& s1 = voice.filterState1;
    double& s2 = voice.filterState2;
    const double hp = (x - (k + g) * s1 - s2) * a;
    const double bp = hp * g + s1;
    s1 = bp + hp * g;
    const double lp = bp * g + s2;
    s2 = lp + bp * g;

    // Time advances after this sample has used it, so the first sample sees t = 0.
    voice.time += 1.0 / sr;
    const double d = voice.drive.process(lp * shared.driveGain) * shared.driveNormal;
    return std::pow(voice.velocity, 1.2) * d * voice.level * p[row::output];
}

double SoundLabEngine::renderDrumVoice(SoundLabVoice& voice) noexcept
{
    const double sr = sampleRate;
    // The pad type is rounded and clamped to 0-7. pitchBend is in semitones: root 69, fine 0 and
    // no bend give 440 Hz.
    const auto kind = static_cast<int>(std::clamp(std::round(pad(voice, row::pad::type)), 0.0, 7.0));
    const double bend = slots[static_cast<std::size_t>(voice.slot)].pitchBend;
    const double f0 =
        440.0 *
        std::exp2((pad(voice, row::pad::fine) / 100.0 + pad(voice, row::pad::root) + bend - 69.0) / 12.0);
    const double t = voice.time;
    const double m = std::exp2(std::exp(-t / std::max(pad(voice, row::pad::pitchDecay), 0.001)) *
                               pad(voice, row::pad::pitchDrop) / 12.0);
    const double fA = m * f0;
    voice.phase1 = wrap(voice.phase1 + std::min(fA / sr, 0.42));
    voice.phase2 = wrap(voice.phase2 + std::min(1.57 * fA / sr, 0.44));
    const double sA = std::sin(twoPi * voice.phase1);
    const double sB = std::sin(twoPi * voice.phase2);

    const double noise = nextNoise(voice);
    const double n = pad(voice, row::pad::noise);
    const double tone = pad(voice, row::pad::tone);
    // The noise splits at fn into low and high parts that sum back to the raw noise. tone 0 gives
    // 650 Hz; tone 1 gives about 11.1 kHz.
    const double fn = std::min(650.0 * std::exp2(4.1 * tone), 0.4 * sr);
    const double coefficient = std::exp(-twoPi * fn / sr);
    voice.noiseLowpass += (1.0 - coefficient) * (noise - voice.noiseLowpass);
    const double low = voice.noiseLowpass;
    const double high = noise - voice.noiseLowpass;

    double body = 0.0;
    // Kind 2 adds three decaying bursts at 0, 10 and 21 ms on top of a 0.45 floor. Kinds 3 and 7
    // share a six-partial bank. After the clamp, only kind 6 reaches the default.
    switch (kind)
    {
        case 0:
            body = sA + 0.14 * tone * std::sin(2.0 * twoPi * voice.phase1) * std::exp(-t / 0.05) +
                   std::exp(-t / 0.008) * n * high;
            break;
        case 1:
            body = std::exp(-t / 0.05) * (0.8 * sA + 0.25 * sB) * (1.0 - n) + 1.6 * n * low;
            break;
        case 2:
        {
            double bursts = 0.45;
            for (const double burst : { 0.0, 0.01, 0.021 })
                if (t >= burst)
                    bursts += std::exp(-(t - burst) / 0.0035);
            body = ((1.0 - n) * high + n * low) * bursts;
            break;
        }
        case 3:
        case 7:
        {
            static constexpr std::array<double, 6> ratios { 1.0, 1.342, 1.789, 2.147, 2.731, 3.193 };
            double sum = 0.0;
            for (std::size_t j = 0; j < ratios.size(); ++j)
            {
                voice.partialPhases[j] = wrap(voice.partialPhases[j] + std::min(f0 * ratios[j] / sr, 0.44));
                sum += std::sin(twoPi * voice.partialPhases[j]);
            }
            body = 0.16 * (1.0 - n) * sum + 0.9 * n * high;
            break;
        }
        case 4:
            body = std::exp(-t / 0.02) * n * high + sA + 0.15 * tone * sB;
            break;
        case 5:
            body = 0.55 * sA + 0.4 * sB + 0.2 * n * high;
            break;
        default:
            body = (0.6 * sA + 0.3 * sB) * (1.0 - n) + n * high;
            break;
    }
    body += std::exp(-t / 0.002) * 0.3 * pad(voice, row::pad::transient) * high;

    // The amplitude falls to e^-6 ≈ 0.0025 at t = decay, with decay floored at 15 ms. It is
    // multiplied by a rise with a 0.5 ms time constant, so it starts at exactly 0.
    const double amp =
        std::exp(-6.0 * t / std::max(pad(voice, row::pad::decay), 0.015)) * (1.0 - std::exp(-t / 0.0005));
    // Once fade is below 1, it drops linearly to 0 over 4 ms.
    if (voice.fade < 1.0)
        voice.fade = std::max(voice.fade - 1.0 / (0.004 * sr), 0.0);
    voice.time += 1.0 / sr;
    const double gain = std::pow(10.0, pad(voice, row::pad::drive) / 20.0);
    const double d = voice.drive.process(body * gain) / std::sqrt(gain);
    const double sample = std::pow(voice.velocity, 1.25) * d * amp * pad(voice, row::pad::gain) *
                          current[row::output] * voice.fade;
    // Frees the voice when it is quiet after the first 20 ms, faded out, or older than 6 s. The 20
    // ms guard stops the zero amplitude at t = 0 from ending it at once. The sample computed
    // before the reset is still returned.
    if ((amp < 1e-7 && t > 0.02) || voice.fade <= 0.0 || t > 6.0)
        voice = SoundLabVoice {};
    return sample;
}

} // namespace quillvane
