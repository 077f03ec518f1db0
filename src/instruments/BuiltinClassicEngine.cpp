// The Classic engine of the built-in instruments: block-wise parameter values, linear
// envelopes, simple oscillators and one-pole filters, and the first drum models.
// Audio thread: no locks, no allocation, no I/O.

#include "instruments/BuiltinInstrumentParameters.h"
#include "instruments/BuiltinInstrumentProcessor.h"
#include "instruments/StudioOscillator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillvane
{
namespace
{

constexpr double twoPi = 2.0 * std::numbers::pi;

// Keeps the fractional part in [0, 1), and negative inputs wrap upwards: -0.25 becomes 0.75.
double wrap(double phase) noexcept
{
    return phase - std::floor(phase);
}

// The shape index is truncated from a float parameter. Shape 0 is a sine, 1 a saw with a polyBLEP
// correction at its wrap, and 2 a square corrected at both edges (t = 0 and t = 0.5). Any other
// index gives a triangle running from -1 at t = 0 to 1 at t = 0.5.
double classicShape(int shape, double t, double dt) noexcept
{
    switch (shape)
    {
        case 0:
            return std::sin(twoPi * t);
        case 1:
            return 2.0 * t - 1.0 - polyBlep(t, dt);
        case 2:
            return (t < 0.5 ? 1.0 : -1.0) + polyBlep(t, dt) - polyBlep(wrap(t + 0.5), dt);
        default:
            return 1.0 - 4.0 * std::abs(t - 0.5);
    }
}

// Uncorrected square, used only inside the drum models.
double square(double t) noexcept
{
    return t < 0.5 ? 1.0 : -1.0;
}

} // namespace

void BuiltinInstrumentProcessor::renderClassicBlock(juce::AudioBuffer<float>& buffer,
                                                    const juce::MidiBuffer& midi) noexcept
{
    // Parameters are read once per block, so a change takes effect at the next block boundary.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        paramValues[i] = parameters[i]->get();
    buffer.clear();
    // With fewer than two channels the buffer stays silent and this block's MIDI is never applied.
    if (buffer.getNumChannels() < 2)
        return;

    const int samples = buffer.getNumSamples();
    const bool feedsPads = feedsSeparatePads.load(std::memory_order_relaxed);
    float* outLeft = buffer.getWritePointer(0);
    float* outRight = buffer.getWritePointer(1);
    MidiCursor cursor(midi);
    for (int i = 0; i < samples; ++i)
    {
        // Events up to sample i are applied before sample i is rendered, so note starts land on
        // their own sample.
        cursor.applyUpTo(i, *this);

        double lfo = 0.0;
        if (instrument == Instrument::polySynth)
        {
            lfo = std::sin(twoPi * lfoPhase);
            // The LFO advances by rate / sampleRate cycles each sample: 2 Hz at 48 kHz adds
            // 1/24,000.
            lfoPhase = wrap(lfoPhase + paramValues[poly_param::lfoRate] / sampleRate);
        }

        double left = 0.0;
        double right = 0.0;
        for (auto& voice : voices)
        {
            if (voice.stage == 0)
                continue;
            const int channelIndex = voice.channel;
            const int pad = voice.pad;
            float s = 0.0f;
            double spread = 0.0;
            if (instrument == Instrument::drumSynth)
            {
                // Each pad's parameters sit in a block of perPad values, so the pan of pad 3 is at
                // 3 * perPad + pan.
                spread = paramValues[static_cast<std::size_t>(pad * drum_param::perPad + drum_param::pan)];
                s = renderDrumVoice(voice) * paramValues[drum_param::master];
            }
            else
            {
                // A false result means the voice finished and was cleared on this sample, so it
                // adds nothing.
                if (!runClassicEnvelope(voice))
                    continue;
                s = instrument == Instrument::polySynth ? classicPolyVoice(voice, lfo)
                                                        : classicFmVoice(voice);
            }
            mixVoice(voice, s, spread, channelIndex, pad, i, left, right, feedsPads);
        }
        outLeft[i] = static_cast<float>(left);
        outRight[i] = static_cast<float>(right);
    }
}

bool BuiltinInstrumentProcessor::runClassicEnvelope(BuiltinVoice& voice) noexcept
{
    const bool poly = instrument == Instrument::polySynth;
    const float rate = static_cast<float>(sampleRate);
    // Stage 1 is attack, 2 decay, 3 sustain (held by the default case) and 4 a linear release by
    // fadeStep.
    switch (voice.stage)
    {
        case 1:
        {
            const float attack = paramValues[poly ? poly_param::attack : fm_param::attack];
            // Linear attack over attack seconds; 0.01 s at 48 kHz steps by 1/480. The floor of 1
            // lets a zero attack reach full level in one sample.
            voice.level += 1.0f / std::max(attack * rate, 1.0f);
            if (voice.level >= 1.0f)
            {
                voice.level = 1.0f;
                voice.stage = 2;
            }
            break;
        }
        case 2:
        {
            const float decay = paramValues[poly ? poly_param::decay : fm_param::decay];
            const float sustain = paramValues[poly ? poly_param::sustain : fm_param::sustain];
            // Decay falls by (1 - sustain) over decay seconds; sustain 0.5 and decay 0.1 s at 48
            // kHz step by 0.5/4,800.
            voice.level -= (1.0f - sustain) / std::max(decay * rate, 1.0f);
            if (voice.level <= sustain)
            {
                voice.level = sustain;
                voice.stage = 3;
            }
            break;
        }
        case 4:
            voice.level -= voice.fadeStep;
            // Below this threshold the voice is reset to its default, which makes it idle.
            if (voice.level <= 0.00001f)
            {
                voice = BuiltinVoice {};
                return false;
            }
            break;
        default:
            break;
    }
    return true;
}

double BuiltinInstrumentProcessor::classicPitch(BuiltinVoice& voice) noexcept
{
    // Note 69 gives 440 Hz and note 81 gives 880 Hz, then the channel's bend ratio scales the
    // result.
    const double target = 440.0 * std::exp2((voice.note - 69) / 12.0) *
                          static_cast<double>(channels[static_cast<std::size_t>(voice.channel)].bendRatio);
    const double glide = monoMode() ? static_cast<double>(paramValues[poly_param::glide]) : 0.0;
    if (glide > 0.001)
    {
        // One-pole glide: after glide seconds about 37% (e^-1) of the gap to the target is left.
        const double c = std::exp(-1.0 / (glide * sampleRate));
        voice.frequency = c * (voice.frequency - target) + target;
    }
    else
    {
        voice.frequency = target;
    }
    // The step is capped at 0.42 cycles per sample, just under Nyquist; at 48 kHz that is about
    // 20,160 Hz.
    const double increment = std::min(voice.frequency / sampleRate, 0.42);
    voice.phase = wrap(voice.phase + increment);
    return increment;
}

float BuiltinInstrumentProcessor::classicPolyVoice(BuiltinVoice& voice, double lfo) noexcept
{
    const double increment = classicPitch(voice);
    // Detune is in cents: 12 cents multiplies the second oscillator's step by 2^(12/1200), about
    // 1.0069.
    const double increment2 = std::min(std::exp2(paramValues[poly_param::detune] / 1200.0) * increment, 0.42);
    voice.phase2 = wrap(voice.phase2 + increment2);
    // Half the step puts the sub oscillator one octave down.
    voice.subPhase = wrap(voice.subPhase + increment * 0.5);
    const double noise = nextNoise();

    const double osc2 =
        classicShape(static_cast<int>(paramValues[poly_param::wave2]), voice.phase2, increment2);
    const double osc1 =
        classicShape(static_cast<int>(paramValues[poly_param::wave1]), voice.phase, increment);
    const double mix = paramValues[poly_param::oscMix];
    // tanh soft-clips the mix, and subtracting the second filter stage's output fed back by
    // resonance gives the filter its peak.
    const auto x = static_cast<float>(
        std::tanh(std::sin(twoPi * voice.subPhase) * paramValues[poly_param::sub] + (1.0 - mix) * osc1 +
                  mix * osc2 + noise * paramValues[poly_param::noise] * 0.3 -
                  static_cast<double>(voice.filter2) * paramValues[poly_param::resonance]));

    // The envelope adds filterEnv * level hertz to cutoff. An LFO swing of ±1 then shifts the sum
    // by up to ±2 * lfoDepth octaves.
    double cutoff = std::exp2(paramValues[poly_param::lfoDepth] * lfo * 2.0) *
                    (static_cast<double>(paramValues[poly_param::filterEnv]) * voice.level +
                     paramValues[poly_param::cutoff]);
    cutoff = std::clamp(cutoff, 30.0, 0.35 * sampleRate);
    // One-pole coefficient for cutoff; two such stages in series give a 12 dB per octave low-pass.
    const auto a = static_cast<float>(1.0 - std::exp(-twoPi * cutoff / sampleRate));
    voice.filter1 += a * (x - voice.filter1);
    voice.filter2 += a * (voice.filter1 - voice.filter2);
    return voice.level * voice.filter2 * voice.velocity * paramValues[poly_param::master];
}

float BuiltinInstrumentProcessor::classicFmVoice(BuiltinVoice& voice) noexcept
{
    const double increment = classicPitch(voice);
    // The modulator runs at ratio times the carrier's step, capped at 0.45 cycles per sample.
    voice.phase2 = wrap(voice.phase2 + std::min(paramValues[fm_param::ratio] * increment, 0.45));
    const double toFm = paramValues[fm_param::velocity];
    // With velocity amount 1 the index follows velocity fully, and with 0 it ignores it. The level
    // term keeps at least 15% of the index while the note sounds.
    const double depth =
        (voice.velocity * toFm + 1.0 - toFm) * paramValues[fm_param::index] * (voice.level * 0.85 + 0.15);
    const double carrier = std::sin(std::sin(twoPi * voice.phase2) * depth + twoPi * voice.phase);
    const double cutoff = std::min(paramValues[fm_param::tone] * 16'000.0 + 800.0, 0.35 * sampleRate);
    const auto a = static_cast<float>(1.0 - std::exp(-twoPi * cutoff / sampleRate));
    voice.filter1 += a * (static_cast<float>(carrier) - voice.filter1);
    const float drive = paramValues[fm_param::drive];
    // Drive 0 is plain tanh. Higher drive raises the gain into tanh by 4d + 1 and divides by 2d +
    // 1 to hold the level roughly steady.
    return std::tanh((4.0f * drive + 1.0f) * voice.filter1) / (2.0f * drive + 1.0f) * voice.level *
           voice.velocity * paramValues[fm_param::master];
}

float BuiltinInstrumentProcessor::renderDrumVoice(BuiltinVoice& voice) noexcept
{
    const float* pad = paramValues.data() + voice.pad * drum_param::perPad;
    const int engine = static_cast<int>(pad[drum_param::engine]);
    const double tone = pad[drum_param::tone];
    const double noiseAmount = pad[drum_param::noise];
    const double t = voice.age;

    // Tune is in semitones. Engines without a case below keep 620 Hz times this factor.
    const double k = std::exp2(pad[drum_param::tune] / 12.0);
    double frequency = 620.0 * k;
    // Engine 0 starts at five times its base, 240 Hz, and falls towards 48 Hz as exp(-80 t)
    // decays.
    if (engine == 0)
        frequency = 48.0 * k * (1.0 + 4.0 * std::exp(-80.0 * t));
    else if (engine == 1)
        frequency = 180.0 * k;
    else if (engine == 4)
        frequency = 110.0 * k * (1.0 + 0.45 * std::exp(-45.0 * t));
    else if (engine == 5)
        frequency = 420.0 * k;
    voice.phase = wrap(voice.phase + std::min(frequency / sampleRate, 0.45));
    // A second phase at 1.57 times the frequency supplies the inharmonic partner used by engines
    // 3, 5 and 7.
    voice.phase2 = wrap(voice.phase2 + std::min(1.57 * frequency / sampleRate, 0.45));

    const double w = nextNoise();
    // One-pole low-pass on white noise with its cutoff at tone * 14,000 + 500 Hz. w - m is then
    // the high-passed remainder.
    const auto h = static_cast<float>(std::exp(-twoPi * (tone * 14'000.0 + 500.0) / sampleRate));
    voice.noiseFilter += (1.0f - h) * (static_cast<float>(w) - voice.noiseFilter);
    const double m = voice.noiseFilter;

    double o = std::sin(twoPi * voice.phase);
    switch (engine)
    {
        case 1:
            o = (noiseAmount + 0.3) * m + 0.45 * o;
            break;
        case 2:
        {
            // For the first 36 ms the noise is cut into three bursts 12 ms apart, each falling as
            // exp(-250 x); after that the factor stays at 0.5.
            const double e = t < 0.036 ? std::exp(-250.0 * std::fmod(t, 0.012)) : 0.5;
            o = m * e * (noiseAmount + 0.5);
            break;
        }
        case 3:
        case 7:
            // Engines 3 and 7 share this mix, with 7 at full level and 3 at 0.65.
            o = ((std::sin(5.37 * twoPi * voice.phase) + square(voice.phase) + square(voice.phase2)) * 0.18 +
                 (w - m) * 0.6) *
                (engine == 7 ? 1.0 : 0.65);
            break;
        case 5:
            o = 0.35 * std::sin(twoPi * voice.phase2) + 0.65 * o;
            break;
        case 6:
            o = (noiseAmount + 0.15) * (w - m) + 0.5 * o;
            break;
        default:
            break;
    }

    // After decay seconds, exp(-6) leaves about 0.0025 (about -52 dB). The decay is floored at
    // 0.01 s.
    const double u = std::exp(-6.0 * t / std::max(static_cast<double>(pad[drum_param::decay]), 0.01));
    // In release the level falls by fadeStep each sample instead of following u.
    if (voice.stage == 4)
    {
        voice.level -= voice.fadeStep;
        if (voice.level <= 0.0f)
        {
            voice = BuiltinVoice {};
            return 0.0f;
        }
    }
    else
    {
        voice.level = static_cast<float>(u);
    }
    voice.age += 1.0 / sampleRate;
    // The voice ends when the decay curve drops below 1e-5 or after 12 seconds, whether or not it
    // is in release.
    if (u < 0.00001 || voice.age > 12.0)
    {
        voice = BuiltinVoice {};
        return 0.0f;
    }

    // Drive is in decibels: 6 dB gives about 2.0. Dividing by its square root afterwards partly
    // offsets the gain.
    const double drive = std::pow(10.0, pad[drum_param::drive] / 20.0);
    // A noise click scaled by transient fades within a few milliseconds as exp(-700 t).
    const double click = std::exp(-700.0 * t) * pad[drum_param::transient] * w * 0.25;
    return static_cast<float>(std::tanh((click + o) * drive) / std::sqrt(drive) * voice.level *
                              voice.velocity * pad[drum_param::gain]);
}

} // namespace quillvane
