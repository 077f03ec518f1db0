// The Studio engine of the built-in instruments: 12 ms-smoothed parameters, exponential
// envelopes, band-limited morphing oscillators, a zero-delay-feedback state-variable filter per
// voice, alias limits on frequency modulation, richer drum models and a 2 ms declick when a
// sounding voice is stolen. Every value is computed per sample in double precision.
// Audio thread: no locks, no allocation, no I/O.

#include "instruments/BuiltinInstrumentParameters.h"
#include "instruments/BuiltinInstrumentProcessor.h"
#include "instruments/StudioOscillator.h"
#include "instruments/VoiceMaths.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

namespace quillvane
{
namespace
{

constexpr double twoPi = 2.0 * std::numbers::pi;
// The natural logs that the attack, decay and release stages use as their targets.
constexpr double lnTenToMinus4 = -9.210340371976184;
constexpr double lnTenToMinus3 = -6.907755278982137;
constexpr double lnTenToMinus5 = -11.512925464970229;
constexpr double golden = 2.3999632297; // spreads voices across the stereo field by note

using voice_maths::wrapPhase;

// Stage times in seconds plus the sustain level; the amplitude envelope and the filter or index
// envelope each build their own set.
struct EnvelopeTimes
{
    double attack;
    double decay;
    double sustain;
    double release;
};

// A stage's length in whole samples. Times are float parameters, so time x rate lands a hair
// beside the whole number it means (0.006f x 48,000 = 288.0000025); rounding keeps 288.
double stageLength(double seconds, double sampleRate) noexcept
{
    // Never less than one sample, so a zero-time stage still takes one sample and the attack's
    // division by length stays defined.
    return std::max(1.0, voice_maths::roundedHalfUp(seconds * sampleRate));
}

// One sample of an exponential ADSR envelope (stages as in BuiltinVoice).
[[gnu::always_inline]] inline void advanceEnvelope(int& stage, std::uint64_t& count, double& level,
                                                   double releaseLevel, const EnvelopeTimes& times,
                                                   double sampleRate, LastResult& attackCoefficient,
                                                   StageCurve& curve) noexcept
{
    // Stage 1 rises to 1, stage 2 falls to sustain, stage 3 holds sustain, stage 4 releases and
    // stage 0 is idle; each stage that finishes resets count so the next stage starts at its first
    // sample.
    switch (stage)
    {
        case 1:
        {
            const double length = stageLength(times.attack, sampleRate);
            // With c = exp(ln(10^-4) / length), the gap to the target 1.0001 shrinks to 10^-4 of
            // its start over length steps, so from 0 the level ends within about 10^-8 of 1 before
            // the snap to exactly 1.
            const double c = attackCoefficient.of(lnTenToMinus4 / length,
                                                  [](double u) { return voice_maths::exponential(u); });
            level = level + (1.0 - c) * (1.0001 - level);
            if (static_cast<double>(++count) >= length)
            {
                level = 1.0;
                stage = 2;
                count = 0;
            }
            break;
        }
        case 2:
        {
            const double length = stageLength(times.decay, sampleRate);
            // Falls from 1 towards sustain along curve.at, which takes the count, the log target
            // and the stage length; the snap at the end lands exactly on sustain.
            level = times.sustain + (1.0 - times.sustain) * curve.at(count, lnTenToMinus3, length);
            if (static_cast<double>(++count) >= length)
            {
                level = times.sustain;
                stage = 3;
                count = 0;
            }
            break;
        }
        case 3:
            level = times.sustain;
            break;
        case 4:
        {
            const double length = stageLength(times.release, sampleRate);
            // Scales releaseLevel, so the release starts from that level rather than from 1 or
            // from sustain.
            level = releaseLevel * curve.at(count, lnTenToMinus5, length);
            // The release also ends early once the level drops below 1e-7; stage 0 is what the
            // callers read as a finished voice.
            if (static_cast<double>(++count) >= length || level < 1e-7)
            {
                level = 0.0;
                stage = 0;
                count = 0;
            }
            break;
        }
        default:
            level = 0.0;
            break;
    }
}

// One xorshift32 step, with shifts 13, 17 and 5.
std::uint32_t advanceSeed(std::uint32_t& seed) noexcept
{
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

double voiceNoise(BuiltinVoice& voice) noexcept
{
    // Maps the 32-bit value onto [-1, 1): 0 gives -1, and 2^32 - 1 gives 1 - 2^-31.
    return advanceSeed(voice.noiseSeed) * 0x1.0p-31 - 1.0;
}

// A morph between neighbouring shapes: a stepped wave parameter moves smoothly while its
// smoothed value ramps.
// (Morph is the processor's own OscillatorMorph.)
template <typename Morph>
Morph oscillatorMorph(double wave) noexcept
{
    // floor(wave) clamped to 0-3, without a library call.
    const double lower = !(wave >= 1.0) ? 0.0
                         : wave >= 3.0  ? 3.0
                                        : static_cast<double>(static_cast<int>(wave));
    const int shape = static_cast<int>(lower);
    // For example, wave 2.4 gives shapes 2 and 3 with blend 0.4, wave 3.7 gives shape 3 twice with
    // blend 0.7, and anything below 1, NaN included, gives shape 0.
    return { shape, std::min(shape + 1, 3), std::clamp(wave - lower, 0.0, 1.0) };
}

[[gnu::always_inline]] inline double morphedOscillator(const auto& morph, double t, double dt,
                                                       double width) noexcept
{
    double value = (1.0 - morph.blend) * studioOscillator(morph.shape, t, dt, width);
    // When the wave sits on a whole shape, the second oscillator call is skipped entirely.
    if (morph.blend > 0.0)
        value += morph.blend * studioOscillator(morph.next, t, dt, width);
    return value;
}

// Where a voice's note sits in the stereo field, before the width parameter scales it.
double stereoPosition(BuiltinVoice& voice) noexcept
{
    // The sine of note times golden places each note somewhere between -1 and 1.
    return voice.stereoPosition.of(voice.note * golden, [](double u) { return std::sin(u); });
}

} // namespace

void BuiltinInstrumentProcessor::renderStudioBlock(juce::AudioBuffer<float>& buffer,
                                                   const juce::MidiBuffer& midi) noexcept
{
    // Parameters are brought up to date and the buffer is cleared first, so a buffer with fewer
    // than two channels leaves with silent output.
    smoother.update(parameters, sampleRate, characterIndex);
    buffer.clear();
    if (buffer.getNumChannels() < 2)
        return;

    const int samples = buffer.getNumSamples();
    const std::size_t parameterCount = parameters.size();
    // Read once per block, so a change to the pad routing takes effect at the next block.
    const bool feedsPads = feedsSeparatePads.load(std::memory_order_relaxed);
    float* outLeft = buffer.getWritePointer(0);
    float* outRight = buffer.getWritePointer(1);
    // Two milliseconds in whole samples, for example 96 at 48 kHz, and never less than 1.
    const int declickLength = std::max(1, static_cast<int>(0.002 * sampleRate));
    MidiCursor cursor(midi);
    // One bit per sounding voice, so only those are visited, in index order. Only MIDI wakes a
    // voice; the pool is looked at again after each message.
    const auto soundingVoices = [this]
    {
        std::uint64_t bits = 0;
        for (std::size_t v = 0; v < voices.size(); ++v)
            if (voices[v].stage != 0)
                bits |= std::uint64_t { 1 } << v;
        return bits;
    };
    static_assert(voiceCount <= 64);
    std::uint64_t sounding = soundingVoices();
    const bool poly = instrument == Instrument::polySynth;

    // Between MIDI messages and while no parameter ramps, every voice sees the same values at
    // every sample, so each voice renders a run of samples at once: its next sample's
    // coefficients can then be worked out while the current one still passes the filter. The
    // voices still add into each sample in index order, so the sums are the same as sample by
    // sample.
    RunValues lfoRatios {};
    RunValues lefts {};
    RunValues rights {};
    // The loop advances by run samples. For example, with longestRun 64, 512 samples and the next
    // MIDI event at 100, runs of 64 from sample 0 and 36 from sample 64 bring the message at 100
    // in on time; while any parameter ramps, runs are one sample long.
    for (int i = 0; i < samples;)
    {
        // Smoothed values are copied into paramValues on the first sample and whenever advance
        // reports a step.
        if (smoother.advance() || i == 0)
            for (std::size_t p = 0; p < parameterCount; ++p)
                paramValues[p] = static_cast<float>(smoother.value(p));
        // Messages are applied up to sample i before the sample is rendered; when the call returns
        // true, the mask is rebuilt because voices may have started or been stolen.
        if (cursor.applyUpTo(i, *this))
            sounding = soundingVoices();
        // At least one sample, so the block always moves on.
        const int run = smoother.ramping()
                            ? 1
                            : std::max(1, std::min({ longestRun, samples - i, cursor.nextPosition() - i }));

        // The LFO runs whether or not a voice sounds; its sine is only worked out for a voice.
        if (poly)
        {
            // Depth and rate are read once per run; this is exact because runs longer than one
            // sample only occur while nothing ramps.
            const double depth = smoothed(poly_param::lfoDepth);
            const double step = smoothed(poly_param::lfoRate) / sampleRate;
            double phase = lfoPhase;
            if (sounding != 0)
            {
                for (int j = 0; j < run; ++j)
                {
                    // Each ratio uses the phase from before that sample's step, and the ratios
                    // fill the first run entries of lfoRatios that the synth voices read.
                    lfoRatios[static_cast<std::size_t>(j)] =
                        lfoCutoffRatio.of(depth * voice_maths::sineOfTurns(phase),
                                          [](double u) { return voice_maths::exponentialOfTwo(u); });
                    phase = wrapPhase(phase + step);
                }
            }
            else
            {
                // With no voice sounding, the phase still advances, so the LFO stays in time for
                // the next voice that starts.
                for (int j = 0; j < run; ++j)
                    phase = wrapPhase(phase + step);
            }
            lfoPhase = phase;
        }

        std::fill_n(lefts.begin(), run, 0.0);
        std::fill_n(rights.begin(), run, 0.0);
        if (instrument == Instrument::drumSynth)
        {
            // pending &= pending - 1 clears the lowest set bit, so countr_zero visits the sounding
            // voices in rising index order.
            for (std::uint64_t pending = sounding; pending != 0; pending &= pending - 1)
            {
                const int index = std::countr_zero(pending);
                BuiltinVoice& voice = voices[static_cast<std::size_t>(index)];
                // A drum that ends inside the run is dropped from the mask, so later runs in this
                // block skip it.
                if (!studioDrumRun(voice, i, run, declickLength, feedsPads, lefts, rights))
                    sounding &= ~(std::uint64_t { 1 } << index);
            }
        }
        else
        {
            std::array<int, synthGroup> group {};
            int grouped = 0;
            for (std::uint64_t pending = sounding; pending != 0; pending &= pending - 1)
            {
                group[static_cast<std::size_t>(grouped++)] = std::countr_zero(pending);
                // (pending & (pending - 1)) == 0 means the bit just taken was the last one, so a
                // partial group is flushed too; for example, with voices 0, 3 and 5 sounding and
                // groups of at least three, a single group of three is rendered.
                if (grouped == synthGroup || (pending & (pending - 1)) == 0)
                {
                    studioSynthRuns(group.data(), grouped, lfoRatios, i, run, declickLength, feedsPads, lefts,
                                    rights, sounding);
                    grouped = 0;
                }
            }
        }
        // Output is written only here, converted to float, after every voice has added its samples
        // in double.
        for (int j = 0; j < run; ++j)
        {
            outLeft[i + j] = static_cast<float>(lefts[static_cast<std::size_t>(j)]);
            outRight[i + j] = static_cast<float>(rights[static_cast<std::size_t>(j)]);
        }
        i += run;
    }
}

namespace
{

// The declick of a stolen voice's first samples; remembers the output for the next steal.
[[gnu::always_inline]] inline double declicked(BuiltinVoice& voice, int declickLength, double s) noexcept
{
    // declickRemaining counts down from declickLength. With a length of 96, the first sample is
    // all declickFrom, 48 remaining is an even mix, and once it reaches 0 the new signal passes
    // alone.
    if (voice.declickRemaining > 0)
    {
        const double v = voice.declickRemaining / static_cast<double>(declickLength);
        s = v * voice.declickFrom + (1.0 - v) * s;
        --voice.declickRemaining;
    }
    voice.lastOutput = s;
    return s;
}

} // namespace

// Renders one drum voice for up to run samples, starting at block sample first, and adds them into
// lefts and rights; returns false once the voice has ended.
bool BuiltinInstrumentProcessor::studioDrumRun(BuiltinVoice& voice, int first, int run, int declickLength,
                                               bool feedsPads, RunValues& lefts, RunValues& rights) noexcept
{
    const int channelIndex = voice.channel;
    const int pad = voice.pad;
    // Each pad owns a block of perPad parameters, and its pan sits at offset pan inside that
    // block; it is read once because a run never spans a ramp.
    const double spread = smoothed(pad * drum_param::perPad + drum_param::pan);
    for (int j = 0; j < run; ++j)
    {
        const auto at = static_cast<std::size_t>(j);
        const double s =
            declicked(voice, declickLength,
                      static_cast<double>(renderStudioDrumVoice(voice)) * smoothed(drum_param::master));
        mixVoice(voice, s, spread, channelIndex, pad, first + j, lefts[at], rights[at], feedsPads);
        // The sample that ends the voice is still mixed; the rest of the run gets nothing from
        // this voice.
        if (voice.stage == 0)
            return false;
    }
    return true;
}

// Gathers the smoothed values shared by every voice of a run into one SynthSettings, once per
// group.
BuiltinInstrumentProcessor::SynthSettings BuiltinInstrumentProcessor::synthSettings() const noexcept
{
    if (instrument == Instrument::polySynth)
    {
        const bool mono = smoothed(poly_param::mono) > 0.5;
        // Glide applies only in mono mode. detuneOctaves combines cents and octaves (7 cents with
        // octave2 at -1 gives -0.99417), quality maps resonance 0 to 1 onto 0.707 to 4.207 clamped
        // to 0.5..12, and the fields only FM keys uses are zero.
        return {
            .glide = mono ? smoothed(poly_param::glide) : 0.0,
            .attack = smoothed(poly_param::attack),
            .release = smoothed(poly_param::release),
            .modDecay = smoothed(poly_param::filterDecay),
            .modSustain = smoothed(poly_param::filterSustain),
            .keytrack = smoothed(poly_param::keytrack),
            .width = smoothed(poly_param::width),
            .detuneOctaves = smoothed(poly_param::detune) / 1200.0 + smoothed(poly_param::octave2),
            .pulseWidth = std::clamp(smoothed(poly_param::pulseWidth), 0.1, 0.9),
            .wave1 = oscillatorMorph<OscillatorMorph>(smoothed(poly_param::wave1)),
            .wave2 = oscillatorMorph<OscillatorMorph>(smoothed(poly_param::wave2)),
            .oscMix = smoothed(poly_param::oscMix),
            .noise = smoothed(poly_param::noise),
            .cutoff = smoothed(poly_param::cutoff),
            .filterEnv = smoothed(poly_param::filterEnv),
            .velocityTone = smoothed(poly_param::velocityTone),
            .quality = std::clamp(3.5 * smoothed(poly_param::resonance) + 0.707, 0.5, 12.0),
            .mono = mono,
            .ratio = 0.0,
            .velocity = 0.0,
            .index = 0.0,
            .tone = 0.0,
        };
    }
    // FM keys: glide and the oscillator and filter-amount fields are neutral, the quality is fixed
    // at 0.707, and ratio, velocity, index and tone carry the FM values.
    return {
        .glide = 0.0,
        .attack = smoothed(fm_param::attack),
        .release = smoothed(fm_param::release),
        .modDecay = smoothed(fm_param::modDecay),
        .modSustain = smoothed(fm_param::modSustain),
        .keytrack = smoothed(fm_param::keytrack),
        .width = smoothed(fm_param::width),
        .detuneOctaves = 0.0,
        .pulseWidth = 0.0,
        .wave1 = {},
        .wave2 = {},
        .oscMix = 0.0,
        .noise = 0.0,
        .cutoff = 0.0,
        .filterEnv = 0.0,
        .velocityTone = 0.0,
        .quality = 0.707,
        .mono = false,
        .ratio = smoothed(fm_param::ratio),
        .velocity = smoothed(fm_param::velocity),
        .index = smoothed(fm_param::index),
        .tone = smoothed(fm_param::tone),
    };
}

// Fills out for one voice: up to run input samples, envelope levels, spreads and filter
// coefficients. It stops early, with ended set, when the amp envelope finishes.
void BuiltinInstrumentProcessor::prepareSynthRun(BuiltinVoice& voice, const SynthSettings& settings,
                                                 const RunValues& lfoRatios, int run, SynthRun& out) noexcept
{
    // The sources and the filter settings sample by sample, then the filter coefficients
    // (independent from sample to sample). Each value is the one the sample-by-sample order
    // gives; only the order of independent work changes.
    const bool poly = instrument == Instrument::polySynth;
    // For the poly synth, attack and release here match settings.attack and settings.release; only
    // decay and sustain differ from the filter envelope.
    const EnvelopeTimes amp {
        smoothed(poly ? poly_param::attack : fm_param::attack),
        smoothed(poly ? poly_param::decay : fm_param::decay),
        smoothed(poly ? poly_param::sustain : fm_param::sustain),
        smoothed(poly ? poly_param::release : fm_param::release),
    };
    RunValues cutoffs;
    RunValues qualities;
    RunValues depths;
    RunValues noises;
    RunValues carriers;
    RunValues modulators; // FM keys: the modulator's phase; poly synth: the sub oscillator's
    // The sources, in one loop per synth so the choice between them is made once per run.
    const auto makeSources = [&](auto polyTag) noexcept
    {
        // isPoly is a compile-time constant, so each instantiation of the lambda holds only one
        // synth's branch.
        constexpr bool isPoly = decltype(polyTag)::value;
        int made = 0;
        for (; made < run; ++made)
        {
            const auto at = static_cast<std::size_t>(made);
            advanceEnvelope(voice.ampStage, voice.ampSamples, voice.ampLevel, voice.ampReleaseLevel, amp,
                            sampleRate, voice.ampAttack, voice.ampCurve);
            // The amp envelope returning to stage 0 ends the voice: this sample produces nothing,
            // made stops here, and ended tells studioSynthRuns to reset the voice.
            if (voice.ampStage == 0)
            {
                out.ended = true;
                break;
            }
            voice.level = static_cast<float>(voice.ampLevel);
            out.levels[at] = voice.ampLevel;
            const VoiceSource source =
                isPoly ? studioPolySource(voice, settings, lfoRatios[at]) : studioFmSource(voice, settings);
            out.inputs[at] = source.input;
            cutoffs[at] = source.cutoff;
            qualities[at] = source.quality;
            out.spreads[at] = source.spread;
            depths[at] = source.depth;
            noises[at] = source.noise;
            // The phases are captured after the source function has advanced them, ready for the
            // sine passes below.
            carriers[at] = voice.phase;
            modulators[at] = isPoly ? voice.subPhase : voice.phase2;
        }
        return made;
    };
    out.ended = false;
    const int made = poly ? makeSources(std::true_type {}) : makeSources(std::false_type {});
    out.made = made;

    // Poly synth: the sub oscillator's sine, two samples at a time, then the noise.
    if (poly)
    {
        using voice_maths::DoublePair;
        const double sub = smoothed(poly_param::sub);
        int j = 0;
        // Pairs are taken while two samples remain; for example, made 5 pairs samples 0-1 and 2-3,
        // and the loop below does 4 alone.
        for (; j + 1 < made; j += 2)
        {
            const auto at = static_cast<std::size_t>(j);
            const DoublePair oscillators { out.inputs[at], out.inputs[at + 1] };
            const DoublePair subPhase { modulators[at], modulators[at + 1] };
            const DoublePair noise { noises[at], noises[at + 1] };
            // The sub sine uses the sub phase, which advances at half the main increment and so
            // sounds one octave down.
            const DoublePair x = oscillators + sub * voice_maths::sinesOfTurns(subPhase) + noise;
            out.inputs[at] = x[0];
            out.inputs[at + 1] = x[1];
        }
        for (; j < made; ++j)
        {
            const auto at = static_cast<std::size_t>(j);
            out.inputs[at] = out.inputs[at] + sub * voice_maths::sineOfTurns(modulators[at]) + noises[at];
        }
    }

    // FM keys: the carrier sin(depth sin(2 pi modulator) + 2 pi carrier), two samples at a time.
    if (!poly)
    {
        using voice_maths::DoublePair;
        int j = 0;
        for (; j + 1 < made; j += 2)
        {
            const auto at = static_cast<std::size_t>(j);
            const DoublePair depth { depths[at], depths[at + 1] };
            const DoublePair carrier { carriers[at], carriers[at + 1] };
            const DoublePair modulator { modulators[at], modulators[at + 1] };
            // Replaces the zero input that studioFmSource returned; depth carries the
            // sideband-limited index.
            const DoublePair y =
                voice_maths::sines(depth * voice_maths::sinesOfTurns(modulator) + twoPi * carrier);
            out.inputs[at] = y[0];
            out.inputs[at + 1] = y[1];
        }
        for (; j < made; ++j)
        {
            const auto at = static_cast<std::size_t>(j);
            out.inputs[at] = voice_maths::sine(depths[at] * voice_maths::sineOfTurns(modulators[at]) +
                                               twoPi * carriers[at]);
        }
    }

    // Where the cutoff moves from sample to sample, the coefficients are worked out two samples
    // at a time; the last sample or two go through the voice's own reuse so it remembers them.
    const bool moving = made > 2 && std::any_of(cutoffs.begin() + 1, cutoffs.begin() + made,
                                                [&cutoffs](double c) { return c != cutoffs[0]; });
    // moving needs more than two samples and a cutoff that differs from the first sample's; a
    // steady cutoff goes wholly through filterCoefficientsFor, which then rebuilds at most once
    // per run because quality is constant across the run.
    int j = 0;
    if (moving)
    {
        using voice_maths::DoublePair;
        const double highest = 0.45 * sampleRate;
        // The loop stops while j + 2 < made, so made 5 sends sample 4 to the cached path and made
        // 6 sends samples 4 and 5; the voice's cache therefore ends holding the run's last
        // coefficients.
        for (; j + 2 < made; j += 2)
        {
            const auto at = static_cast<std::size_t>(j);
            const DoublePair cutoff { cutoffs[at], cutoffs[at + 1] };
            const DoublePair quality { qualities[at], qualities[at + 1] };
            // std::clamp(cutoff, 10, highest), NaN passing through as there.
            const DoublePair low = cutoff < 10.0 ? DoublePair { 10.0, 10.0 } : cutoff;
            const DoublePair f = highest < cutoff ? DoublePair { highest, highest } : low;
            const DoublePair k = 1.0 / quality;
            const auto [n, d] = voice_maths::tangentFractions(f * piOverSampleRate);
            const DoublePair sum = d * d + n * d * k + n * n;
            // These are the same values as the cached path gives, but the voice's cache is not
            // updated here.
            const DoublePair reciprocal = 1.0 / (d * sum);
            const DoublePair g = n * sum * reciprocal;
            const DoublePair a1 = d * d * d * reciprocal;
            out.gs[at] = g[0];
            out.gs[at + 1] = g[1];
            out.ks[at] = k[0];
            out.ks[at + 1] = k[1];
            out.a1s[at] = a1[0];
            out.a1s[at + 1] = a1[1];
        }
    }
    for (; j < made; ++j)
    {
        const auto at = static_cast<std::size_t>(j);
        const FilterCoefficients& coefficients = filterCoefficientsFor(voice, cutoffs[at], qualities[at]);
        out.gs[at] = coefficients.g;
        out.ks[at] = coefficients.k;
        out.a1s[at] = coefficients.a1;
    }
}

// Renders a group of up to synthGroup voices, given by index, for one run: preparation per voice,
// then filtering and mixing sample by sample, then reset of the voices that ended.
void BuiltinInstrumentProcessor::studioSynthRuns(const int* indices, int count, const RunValues& lfoRatios,
                                                 int first, int run, int declickLength, bool feedsPads,
                                                 RunValues& lefts, RunValues& rights,
                                                 std::uint64_t& sounding) noexcept
{
    std::array<SynthRun, synthGroup> runs;
    const SynthSettings settings = synthSettings();
    // Every voice is prepared before any filtering, so each voice's oscillator, envelope and
    // coefficient work for the whole run is already done.
    int longest = 0;
    for (int v = 0; v < count; ++v)
    {
        auto& prepared = runs[static_cast<std::size_t>(v)];
        prepareSynthRun(voices[static_cast<std::size_t>(indices[v])], settings, lfoRatios, run, prepared);
        // longest bounds the sample loop; a voice whose made is shorter is skipped for the samples
        // past it.
        longest = std::max(longest, prepared.made);
    }

    // The filters, the output stage and the mix, sample by sample across the group. The voices
    // still add into each sample in index order, so the sums are the ones voice by voice gives.
    const bool poly = instrument == Instrument::polySynth;
    // drive is an FM keys parameter and only enters the FM branch.
    const double drive = smoothed(fm_param::drive);
    const double master = smoothed(poly ? poly_param::master : fm_param::master);
    for (int j = 0; j < longest; ++j)
    {
        const auto at = static_cast<std::size_t>(j);
        // Voices are taken in group order, which is rising index order, so each sum gathers the
        // voices in the same order as sample-by-sample rendering would.
        for (int v = 0; v < count; ++v)
        {
            const SynthRun& prepared = runs[static_cast<std::size_t>(v)];
            if (j >= prepared.made)
                continue;
            BuiltinVoice& voice = voices[static_cast<std::size_t>(indices[v])];
            const double velocity = voice.velocity;
            const double filtered =
                filterStep(voice, prepared.gs[at], prepared.ks[at], prepared.a1s[at], prepared.inputs[at]);
            double s = 0.0;
            if (poly)
            {
                // The poly synth applies no shaping: envelope level times filter output times
                // velocity times master.
                s = prepared.levels[at] * filtered * velocity * master;
            }
            else
            {
                // tanh(...) / (drive + 1) with one division.
                const auto [shaped, scale] =
                    voice_maths::hyperbolicTangentFraction((2.0 * drive + 1.0) * filtered);
                // Drive 0 leaves tanh(filtered), while drive 1 gives tanh(3 × filtered) / 2, so
                // harder drive steepens the curve and the divisor holds the level down; velocity
                // enters raised to the power 1.35.
                s = prepared.levels[at] * (shaped / (scale * (drive + 1.0))) *
                    voice.velocityCurve.of(velocity, [](double u) { return std::pow(u, 1.35); }) * master;
            }
            mixVoice(voice, declicked(voice, declickLength, s), prepared.spreads[at], voice.channel,
                     voice.pad, first + j, lefts[at], rights[at], feedsPads);
        }
    }

    for (int v = 0; v < count; ++v)
    {
        // Ended voices are reset only after the sample loop, because their prepared samples still
        // had to be mixed.
        if (!runs[static_cast<std::size_t>(v)].ended)
            continue;
        // Resetting the voice and clearing its bit keeps it unvisited until MIDI starts it again.
        voices[static_cast<std::size_t>(indices[v])] = BuiltinVoice {};
        sounding &= ~(std::uint64_t { 1 } << indices[v]);
    }
}

// Advances the voice's main phase and returns this sample's phase increment, which also serves as
// the oscillators' dt.
double BuiltinInstrumentProcessor::studioPitch(BuiltinVoice& voice, double glide) noexcept
{
    // Equal temperament from A 440, so note 69 gives 440 Hz and note 60 about 261.6 Hz, then
    // scaled by the channel's bend ratio.
    const double target =
        voice.notePitch.of((voice.note - 69) / 12.0, [](double u) { return 440.0 * std::exp2(u); }) *
        static_cast<double>(channels[static_cast<std::size_t>(voice.channel)].bendRatio);
    if (glide > 0.001)
    {
        // A one-pole glide with a time constant of glide seconds; glide 0.1 at 48 kHz gives c =
        // exp(-1/4800), about 0.99979 per sample.
        const double c = glideCoefficient.of(-1.0 / (glide * sampleRate),
                                             [](double u) { return voice_maths::exponential(u); });
        voice.frequency = c * (voice.frequency - target) + target;
    }
    else
    {
        voice.frequency = target;
    }
    const double increment =
        voice.increment.of(voice.frequency, [this](double f) { return std::min(f / sampleRate, 0.42); });
    voice.phase = wrapPhase(voice.phase + increment);
    return increment;
}

// Returns the voice's cached coefficients, rebuilding them only when the clamped cutoff or the
// quality has changed.
const FilterCoefficients&
BuiltinInstrumentProcessor::filterCoefficientsFor(BuiltinVoice& voice, double cutoff, double quality) noexcept
{
    // Clamped to 10 Hz up to 0.45 × sampleRate (21,600 Hz at 48 kHz) before the comparison, so
    // cutoffs beyond either edge share one cache entry.
    const double f = std::clamp(cutoff, 10.0, 0.45 * sampleRate);
    FilterCoefficients& coefficients = voice.filterCoefficients;
    // Compared bit for bit, so only an exact change of value triggers a rebuild.
    const auto cutoffBits = std::bit_cast<std::uint64_t>(f);
    const auto qualityBits = std::bit_cast<std::uint64_t>(quality);
    if (!coefficients.valid || cutoffBits != coefficients.cutoffBits ||
        qualityBits != coefficients.qualityBits)
    {
        // g = n / d and a1 = d^2 / (d^2 + n d k + n^2) share one division.
        const double k =
            qualityBits == coefficients.qualityBits && coefficients.valid ? coefficients.k : 1.0 / quality;
        const auto [n, d] = voice_maths::tangentFraction(f * piOverSampleRate);
        const double sum = d * d + n * d * k + n * n;
        const double reciprocal = 1.0 / (d * sum);
        // Dividing through by d² shows that a1 equals 1 / (1 + g(g + k)) with g = n / d.
        coefficients = { cutoffBits, qualityBits, n * sum * reciprocal, k, d * d * d * reciprocal, true };
    }
    return coefficients;
}

double BuiltinInstrumentProcessor::filterStep(BuiltinVoice& voice, double g, double k, double a1,
                                              double input) noexcept
{
    voice.svfG = g;
    voice.svfK = k;
    voice.svfA1 = a1;
    // One trapezoidal step solves hp, bp and lp with no delay in the feedback path, then updates
    // both integrator states; only the low-pass output is returned.
    const double hp = (input - (g + k) * voice.svfS1 - voice.svfS2) * a1;
    const double bp = g * hp + voice.svfS1;
    const double lp = g * bp + voice.svfS2;
    voice.svfS1 = bp + g * hp;
    voice.svfS2 = lp + g * bp;
    return lp;
}

// Advances a poly voice by one sample and returns the oscillator mix (before sub and noise), the
// cutoff, quality, spread and noise share.
BuiltinInstrumentProcessor::VoiceSource
BuiltinInstrumentProcessor::studioPolySource(BuiltinVoice& voice, const SynthSettings& settings,
                                             double lfoRatio) noexcept
{
    const double increment = studioPitch(voice, settings.glide);
    // The second oscillator runs at detuneRatio of detuneOctaves times the main increment, capped
    // at 0.42 like the main pitch.
    const double increment2 = std::min(
        detuneRatio.of(settings.detuneOctaves, [](double u) { return voice_maths::exponentialOfTwo(u); }) *
            increment,
        0.42);
    voice.phase2 = wrapPhase(voice.phase2 + increment2);
    voice.subPhase = wrapPhase(voice.subPhase + 0.5 * increment);
    const double width = settings.pulseWidth;
    // Noise is drawn every sample whatever the noise amount, so the voice's seed sequence does not
    // depend on that setting.
    const double noise = voiceNoise(voice);

    const double osc1 = morphedOscillator(settings.wave1, voice.phase, increment, width);
    const double osc2 = morphedOscillator(settings.wave2, voice.phase2, increment2, width);
    const double blend = settings.oscMix;
    // The sub oscillator's sine joins between the two in a later pass over the run.
    const double oscillators = (1.0 - blend) * osc1 + blend * osc2;
    const double noiseShare = settings.noise * noise * 0.25;

    // The filter envelope shares attack and release with the amp envelope but has its own decay
    // and sustain.
    const EnvelopeTimes filterEnvelope { settings.attack, settings.modDecay, settings.modSustain,
                                         settings.release };
    advanceEnvelope(voice.modStage, voice.modSamples, voice.modLevel, voice.modReleaseLevel, filterEnvelope,
                    sampleRate, voice.modAttack, voice.modCurve);

    const double velocity = voice.velocity;
    // The cutoff is scaled by the LFO ratio, key tracking around note 60 and the velocity tone
    // term; velocityTone 0.4 at velocity 0.5 multiplies it by 0.8, and velocity 1 leaves it whole.
    const double cutoff = lfoRatio * (settings.cutoff + settings.filterEnv * voice.modLevel) *
                          voice.keyTracking.of((voice.note - 60) * settings.keytrack / 12.0,
                                               [](double u) { return voice_maths::exponentialOfTwo(u); }) *
                          (1.0 - (1.0 - velocity) * settings.velocityTone);
    // Mono voices sit in the centre.
    const double spread = settings.mono ? 0.0 : stereoPosition(voice) * settings.width;
    return { oscillators, cutoff, settings.quality, spread, 0.0, noiseShare };
}

// Advances an FM voice by one sample (pitch, modulator phase and index envelope) and returns the
// cutoff, the spread and the effective index.
BuiltinInstrumentProcessor::VoiceSource
BuiltinInstrumentProcessor::studioFmSource(BuiltinVoice& voice, const SynthSettings& settings) noexcept
{
    const double increment = studioPitch(voice, 0.0);
    const double modulatorIncrement = std::min(settings.ratio * increment, 0.45);
    voice.phase2 = wrapPhase(voice.phase2 + modulatorIncrement);

    const EnvelopeTimes indexEnvelope { settings.attack, settings.modDecay, settings.modSustain,
                                        settings.release };
    advanceEnvelope(voice.modStage, voice.modSamples, voice.modLevel, voice.modReleaseLevel, indexEnvelope,
                    sampleRate, voice.modAttack, voice.modCurve);

    const double velocity = voice.velocity;
    // Velocity scales the index by 1 - (1 - velocity) × sensitivity, so sensitivity 0 ignores
    // velocity and sensitivity 1 makes the index proportional to it.
    const double index = (1.0 - (1.0 - velocity) * settings.velocity) * settings.index * voice.modLevel;
    // Keeps the modulated carrier's sidebands below the Nyquist frequency.
    const double headroom = voice.sidebandRoom.of(
        increment, modulatorIncrement,
        [](double inc, double im) { return std::max((0.43 - inc) / std::max(im, 1e-8) - 1.0, 0.0); });
    // tanh is 1 to double precision beyond 19.1, so ample headroom leaves the index as it is.
    const double floorIndex = std::max(index, 0.001);
    // Headroom counts how many modulator steps fit between the carrier and 0.43 cycles per sample,
    // less one. Carrier 0.05 and modulator 0.2 give 0.9, so an index of 3 is scaled by tanh(0.3),
    // about 0.29, to roughly 0.87, while an index of 0.04 (0.9 > 0.78) stays unchanged.
    const double effectiveIndex =
        headroom > 19.5 * floorIndex
            ? index
            : index * voice.sidebandLimit.of(headroom / floorIndex,
                                             [](double u) { return voice_maths::hyperbolicTangent(u); });

    const double tone = settings.tone;
    // Tone sets the filter from 650 Hz at 0 to 17,150 Hz at 1, quadratic in between, times the key
    // tracking factor.
    const double cutoff = voice.keyTracking.of((voice.note - 60) * settings.keytrack / 12.0,
                                               [](double u) { return voice_maths::exponentialOfTwo(u); }) *
                          (tone * tone * 16'500.0 + 650.0);
    // The input stays 0 here; prepareSynthRun fills it with the FM sine, using the index returned
    // in the depth slot.
    return { 0.0, cutoff, 0.707, stereoPosition(voice) * settings.width, effectiveIndex, 0.0 };
}

// Renders one sample of a drum voice from its pad's parameters and resets the voice once it has
// died away.
float BuiltinInstrumentProcessor::renderStudioDrumVoice(BuiltinVoice& voice) noexcept
{
    const int base = voice.pad * drum_param::perPad;
    // The engine parameter is rounded and clamped to pick one of eight models; models 2, 3, 6 and
    // 7 keep the 540 Hz × k base.
    const int model = std::clamp(static_cast<int>(std::round(smoothed(base + drum_param::engine))), 0, 7);
    const double tone = smoothed(base + drum_param::tone);
    const double noiseAmount = smoothed(base + drum_param::noise);
    // Seconds since the hit; it advances by inverseSampleRate on each call, and every time-shaped
    // curve below reads it.
    const double a = voice.age;

    const double k = voice.drumTune.of(smoothed(base + drum_param::tune) / 12.0,
                                       [](double u) { return voice_maths::exponentialOfTwo(u); });
    double frequency = 540.0 * k;
    switch (model)
    {
        case 0:
            // Model 0 sweeps its pitch down to 49 Hz × k; at tone 0 it starts at 49 × 2.2 = 107.8
            // Hz, and the sweep decays with a 9 ms time constant.
            frequency =
                49.0 * k * (1.0 + (1.2 + 1.7 * tone) * voice_maths::exponential(-a / (0.009 + 0.007 * tone)));
            break;
        case 1:
            frequency = 185.0 * k;
            break;
        case 4:
            frequency = 115.0 * k * (1.0 + 0.28 * voice_maths::exponential(a * (-1.0 / 0.018)));
            break;
        case 5:
            frequency = 470.0 * k;
            break;
        default:
            break;
    }
    // Model 1 places its second sine 1.63 times above the first; every other model uses 1.47.
    const double ratio = model == 1 ? 1.63 : 1.47;
    voice.phase = wrapPhase(voice.phase + std::min(frequency * inverseSampleRate, 0.42));
    voice.phase2 = wrapPhase(voice.phase2 + std::min(ratio * frequency * inverseSampleRate, 0.42));

    const double r = voiceNoise(voice);
    // The noise corner starts at 800 Hz at tone 0 and rises by 3.7 octaves at tone 1, limited to
    // 0.4 × sampleRate.
    const double corner = 800.0 * voice.noiseCornerOctaves.of(3.7 * tone, [](double u)
                                                              { return voice_maths::exponentialOfTwo(u); });
    const double h = voice.noiseSmoothing.of(-twoPi * std::min(0.4 * sampleRate, corner) / sampleRate,
                                             [](double u) { return voice_maths::exponential(u); });
    // A one-pole low-pass on the noise, kept in float; high is the remainder, so low plus high
    // gives back the raw noise.
    voice.noiseFilter += static_cast<float>(1.0 - h) * (static_cast<float>(r) - voice.noiseFilter);
    const double low = voice.noiseFilter;
    const double high = r - low;

    const double v = voice_maths::sineOfTurns(voice.phase);
    const double w = voice_maths::sineOfTurns(voice.phase2);
    const double d = 0.8 * noiseAmount * high;
    double body = 0.0;
    // The attack factor 1 - exp(a × attackRate) makes every hit start from silence; model 0 uses a
    // 0.7 ms constant and the others 0.3 ms.
    double attackRate = -1.0 / 0.0003; // -1 / the attack time constant
    switch (model)
    {
        case 0:
            body = 0.1 * tone * voice_maths::sineOfTurns(2.0 * voice.phase) *
                       voice_maths::exponential(a * (-1.0 / 0.06)) +
                   v + voice_maths::exponential(a * (-1.0 / 0.012)) * low * noiseAmount;
            attackRate = -1.0 / 0.0007;
            break;
        case 1:
            body = voice_maths::exponential(a * (-1.0 / 0.045)) * (0.2 * w + 0.8 * v) * (1.0 - noiseAmount) +
                   1.8 * low * noiseAmount;
            break;
        case 2:
        {
            // Three hand claps in quick succession, then the room.
            double bursts = 0.0;
            // Bursts at 0, 9 and 20 ms, each decaying with a 4 ms constant, ride on a constant
            // 0.55 share.
            for (const double start : { 0.0, 0.009, 0.02 })
                if (a >= start)
                    bursts += voice_maths::exponential((a - start) * (-1.0 / 0.004));
            body = ((1.0 - noiseAmount) * high + low * noiseAmount) * (0.65 * bursts + 0.55);
            break;
        }
        case 4:
            body =
                0.3 * high * noiseAmount * voice_maths::exponential(a * (-1.0 / 0.025)) + 0.22 * tone * w + v;
            break;
        case 5:
            body = (0.35 * w + 0.6 * v) * (0.5 * tone + 0.5) + 0.2 * high * noiseAmount;
            break;
        case 3:
        case 7:
        {
            static constexpr std::array<double, 6> partialRatios { 1.0, 1.342, 1.789, 2.147, 2.731, 3.193 };
            // Six inharmonic partials, spread 25% wider for model 7 than for model 3, each
            // increment capped at 0.45.
            const double j = model == 3 ? 1.0 : 1.25;
            double partials = 0.0;
            for (std::size_t p = 0; p < partialRatios.size(); ++p)
            {
                voice.partialPhases[p] =
                    wrapPhase(voice.partialPhases[p] +
                              std::min(partialRatios[p] * j * frequency * inverseSampleRate, 0.45));
                partials += voice_maths::sineOfTurns(voice.partialPhases[p]);
            }
            body = (0.18 * (1.0 - noiseAmount) * partials + d) * (0.5 * tone + 0.65);
            break;
        }
        default:
            body = (0.2 * w + 0.6 * v) * (1.0 - noiseAmount) + d;
            break;
    }

    // decayRate = -6 / decay, with decay floored at 10 ms; when age equals decay, the envelope is
    // down to exp(-6), about 0.0025.
    const double decayRate = voice.drumDecayRate.of(std::max(smoothed(base + drum_param::decay), 0.01),
                                                    [](double decay) { return -6.0 / decay; });
    const double envelope =
        voice_maths::exponential(a * decayRate) * (1.0 - voice_maths::exponential(a * attackRate));
    // In release, the level fades linearly by fadeStep per sample instead of following the
    // envelope.
    if (voice.stage == 4)
        voice.level = std::max(voice.level - voice.fadeStep, 0.0f);
    else
        voice.level = static_cast<float>(envelope);
    voice.age += inverseSampleRate;

    // Drive is given in decibels, so 6 dB becomes a gain of about 1.995.
    const double drive = voice.driveGain.of(smoothed(base + drum_param::drive) / 20.0,
                                            [](double u) { return std::pow(10.0, u); });
    // tanh(...) / sqrt(G) with one division.
    const auto [shaped, scale] =
        voice_maths::hyperbolicTangentFraction((0.35 * smoothed(base + drum_param::transient) * high *
                                                    voice_maths::exponential(a * (-1.0 / 0.0025)) +
                                                body) *
                                               drive);
    // Dividing by sqrt(G) makes the level grow more slowly than the drive gain; at G = 4, a small
    // input gains 2 rather than 4.
    const double out = shaped / (scale * voice.driveRoot.of(drive, [](double u) { return std::sqrt(u); }));
    const double sample = out * voice.level *
                          voice.velocityCurve.of(static_cast<double>(voice.velocity),
                                                 [](double u) { return std::pow(u, 1.3); }) *
                          smoothed(base + drum_param::gain);
    // The envelope is 0 at age 0, so the 10 ms guard keeps the first samples from ending the
    // voice; after that, a voice ends below 1e-6 (about 2.3 × decay), after 12 s, or when the
    // release fade reaches 0. The sample is computed before the reset and is still returned.
    if ((envelope < 1e-6 && a > 0.01) || voice.age > 12.0 || (voice.stage == 4 && voice.level == 0.0f))
        voice = BuiltinVoice {};
    return static_cast<float>(sample);
}

} // namespace quillvane
