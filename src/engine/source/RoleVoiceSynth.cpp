/*
 * A small synthesiser for the built-in role voices: a bank plays one role, each note takes a
 * RoleVoice set up from that role's shape, and rendering sums the active voices and sends the mono
 * sum through a cross-fed pair of delay lines into left and right. startRoleNote, releaseRoleNote,
 * pressRoleNote, applyRoleController and setRolePitchBend change the bank between renders.
 * renderRoleFrame renders one frame; renderRoleBlock renders in chunks of 512, running each voice
 * through a per-role template and two neighbouring held melodic voices at once in vector lanes,
 * with sums matching the frame path's bank order. Song identities take voices below songVoices,
 * live identities the rest.
 */
#include "engine/source/RoleVoiceSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillvane
{
namespace
{

// songVoices splits the bank between song and live identities; percussionFade is the time in
// seconds over which a percussive voice fades to zero before its length ends.
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr std::size_t songVoices = 128;
constexpr double percussionFade = 0.012;

// Values of bank.role; any other value picks the default shape and the oscillators give silence.
enum Role : std::int32_t
{
    kick = 0,
    snare = 1,
    hats = 2,
    bass = 3,
    chords = 4,
    lead = 5,
    pad = 6,
    arpeggio = 7
};

// Times are in seconds, as voice ages advance by 1 / rate a frame; a percussionLength above 0
// marks a percussive voice. levelFactor scales velocity, and cutoff in Hz sets the one-pole
// filter.
struct RoleShape
{
    double percussionLength = 0.0;
    double attack = 0.012;
    double decay = 0.12;
    double sustain = 0.68;
    double release = 0.13;
    double levelFactor = 0.36;
    double cutoff = 4200.0;
};

// Only kick, snare and hats get a percussion length; the other roles keep it at 0 and use the
// envelope fields.
RoleShape shapeOf(std::int32_t role, std::int32_t pitch) noexcept
{
    RoleShape shape;
    switch (role)
    {
        case kick:
            shape.percussionLength = 0.6;
            shape.levelFactor = 0.85;
            break;
        case snare:
            shape.percussionLength = 0.34;
            shape.levelFactor = 0.43;
            break;
        case hats:
            shape.percussionLength = pitch == 46 ? 0.34 : 0.095; // open hi-hat rings longer
            shape.levelFactor = 0.19;
            break;
        case bass:
            shape.attack = 0.007;
            shape.sustain = 0.77;
            shape.levelFactor = 0.44;
            shape.cutoff = 1150.0;
            break;
        case chords:
            shape.attack = 0.01;
            shape.decay = 0.32;
            shape.sustain = 0.38;
            shape.release = 0.3;
            shape.levelFactor = 0.21;
            shape.cutoff = 2200.0;
            break;
        case pad:
            shape.attack = 0.28;
            shape.decay = 0.2;
            shape.sustain = 0.78;
            shape.release = 1.15;
            shape.levelFactor = 0.16;
            shape.cutoff = 1400.0;
            break;
        case arpeggio:
            shape.attack = 0.004;
            shape.decay = 0.16;
            shape.sustain = 0.16;
            shape.levelFactor = 0.23;
            break;
        default: // lead hook and any unknown role
            break;
    }
    return shape;
}

// The step is the phase advance per frame, kept as its cosine and sine: 440 Hz at 48 kHz turns by
// about 0.0576 radians a frame.
void setRotatorStep(RoleVoice::Rotator& rotator, double frequency, double rate) noexcept
{
    const double step = twoPi * frequency / rate;
    rotator.stepCosine = std::cos(step);
    rotator.stepSine = std::sin(step);
}

// Both states move from their old values together: a rotator that fed its new sine into the
// cosine would drift off the unit circle.
[[gnu::always_inline]] inline double stepRotator(RoleVoice::Rotator& rotator) noexcept
{
    // Gives the sine from before the step, so the first sample is the starting phase.
    const double sine = rotator.sine;
    const double cosine = rotator.cosine;
    rotator.sine = sine * rotator.stepCosine + cosine * rotator.stepSine;
    rotator.cosine = cosine * rotator.stepCosine - sine * rotator.stepSine;
    return sine;
}

// A sawtooth with a polynomial correction around each wrap, which keeps high notes from
// aliasing badly without tables.
[[gnu::always_inline]] inline double stepSaw(RoleVoice::Saw& saw) noexcept
{
    // With increment 0.01 and phase 0.005, x is 0.5 and the correction is -0.25, so the output is
    // -0.74 rather than -0.99. The increment is capped at 0.42 by tuneVoice, so one subtraction
    // always wraps the phase.
    const double t = saw.phase;
    const double d = saw.increment;
    double correction = 0.0;
    if (t < d)
    {
        const double x = t / d;
        correction = 2.0 * x - x * x - 1.0;
    }
    else if (t > 1.0 - d)
    {
        const double x = (t - 1.0) / d;
        correction = x * x + 2.0 * x + 1.0;
    }
    saw.phase += d;
    if (saw.phase >= 1.0)
        saw.phase -= 1.0;
    return 2.0 * t - 1.0 - correction;
}

// Oscillator increments and the three pitched rotator steps of a voice for the bank's bend.
void tuneVoice(RoleVoice& voice, const RoleVoiceBank& bank) noexcept
{
    const double rate = bank.sampleRate;
    // MIDI pitch 69 is 440 Hz and the bend adds semitones: pitch 60 unbent gives about 261.6 Hz.
    // The cap at 0.22 of the rate (10,560 Hz at 48 kHz) keeps the harmonics' steps in range.
    const double nominal = 440.0 * std::pow(2.0, (voice.pitch - 69 + bank.pitchBend) / 12.0);
    const double frequency = std::min(0.22 * rate, nominal);
    voice.saws[0].increment = std::min(0.42, frequency / rate);
    // The second saw is detuned by 0.4 % so the two beat; rotators 1 and 2 sit near the second and
    // third harmonics. Rotators 3 and 4 are left alone: they stay at the fixed snare-body
    // frequencies.
    voice.saws[1].increment = std::min(0.42, 1.004 * frequency / rate);
    setRotatorStep(voice.rotators[0], frequency, rate);
    setRotatorStep(voice.rotators[1], 2.0 * frequency, rate);
    setRotatorStep(voice.rotators[2], 3.002 * frequency, rate);
}

RoleVoice* chooseVoice(RoleVoiceBank& bank, std::int32_t identity) noexcept
{
    // A free voice in the identity's half of the bank wins; with none free, the one with the
    // greatest age is reused, the earliest on a tie.
    const bool live = identity >= liveRoleVoiceIdentity;
    auto* first = bank.voices.data() + (live ? songVoices : 0);
    auto* last = live ? bank.voices.data() + bank.voices.size() : bank.voices.data() + songVoices;
    RoleVoice* oldest = first;
    for (auto* voice = first; voice != last; ++voice)
    {
        if (voice->active == 0)
            return voice;
        if (voice->age > oldest->age)
            oldest = voice;
    }
    return oldest;
}

void beginRelease(RoleVoice& voice) noexcept
{
    // The release is timed from the voice's current age; renderMelodic freezes the envelope at
    // that moment and ramps it down.
    voice.releaseStart = voice.age;
    voice.releasing = 1;
}

void releaseSustained(RoleVoiceBank& bank) noexcept
{
    // Pedal up: active voices no longer pressed, and not already releasing, begin their release.
    bank.sustain = false;
    for (auto& voice : bank.voices)
        if (voice.active != 0 && voice.pressed == 0 && voice.releasing == 0)
            beginRelease(voice);
}

[[gnu::always_inline]] inline double noiseSample(RoleVoice& voice) noexcept
{
    // A 32-bit xorshift; startRoleNote sets the low bit of the seed, since a zero state would stay
    // zero.
    std::uint32_t x = voice.noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    voice.noiseState = x;
    // The low 24 bits map to about -1 to 1: 0 gives -1 and 16777215 gives 1. Subtracting a
    // one-pole low-passed copy leaves the brighter part of the noise.
    const double n = static_cast<double>(x & 0xFFFFFFu) / 8388607.5 - 1.0;
    voice.noiseLowPass += (n - voice.noiseLowPass) * 0.16;
    return n - voice.noiseLowPass;
}

// `period` is 1 / rate, worked out once by the caller: the compiler may not move a division out
// of the frame loop from behind the early return.
[[gnu::always_inline]] inline double renderPercussive(RoleVoice& voice, std::int32_t role, double rate,
                                                      double period) noexcept
{
    // The voice ends as soon as its age reaches the length. The kick sweeps from 147 Hz toward 47
    // Hz as the pitch envelope decays, with a little noise; the snare mixes noise with two fixed
    // rotators; the hats are noise alone.
    const double length = voice.percussionLength;
    if (voice.age >= length)
    {
        voice.active = 0;
        return 0.0;
    }
    const double h = noiseSample(voice);
    double sample = 0.0;
    if (role == kick)
    {
        voice.kickPhase += twoPi * (47.0 + 100.0 * voice.pitchEnvelope) / rate;
        sample = std::sin(voice.kickPhase) * voice.toneAmplitude + h * voice.noiseAmplitude * 0.12;
    }
    else if (role == snare)
    {
        const double body = stepRotator(voice.rotators[3]) + stepRotator(voice.rotators[4]);
        sample = (0.85 * h + 0.18 * body) * voice.toneAmplitude;
    }
    else
    {
        sample = h * voice.toneAmplitude;
    }
    voice.toneAmplitude *= voice.toneDecay;
    voice.noiseAmplitude *= voice.noiseDecay;
    voice.pitchEnvelope *= voice.pitchEnvelopeDecay;
    // The last 12 ms fade linearly: with length 0.6 and age 0.594 the factor is 0.006 / 0.012 =
    // 0.5.
    sample *= std::clamp((length - voice.age) / percussionFade, 0.0, 1.0);
    sample *= voice.level;
    voice.age += period;
    return sample;
}

[[gnu::always_inline]] inline double oscillators(RoleVoice& voice, std::int32_t role) noexcept
{
    // Brightness decays as the note goes on and scales only the upper rotators, so chords and
    // arpeggios grow duller over time.
    const double b = voice.brightness;
    switch (role)
    {
        case bass:
        {
            const double s1 = stepSaw(voice.saws[0]);
            return 0.22 * s1 + 0.78 * stepRotator(voice.rotators[0]);
        }
        case chords:
        {
            const double s1 = stepSaw(voice.saws[0]);
            const double r1 = stepRotator(voice.rotators[0]);
            const double r2 = stepRotator(voice.rotators[1]);
            const double r3 = stepRotator(voice.rotators[2]);
            return 0.09 * s1 + 0.68 * r1 + 0.2 * b * r2 + 0.09 * b * r3;
        }
        case lead:
        {
            const double s1 = stepSaw(voice.saws[0]);
            const double s2 = stepSaw(voice.saws[1]);
            return 0.22 * s2 + 0.48 * s1 + 0.36 * stepRotator(voice.rotators[0]);
        }
        case pad:
        {
            const double s1 = stepSaw(voice.saws[0]);
            const double s2 = stepSaw(voice.saws[1]);
            return 0.32 * (s1 + s2) + 0.3 * stepRotator(voice.rotators[0]);
        }
        case arpeggio:
        {
            const double r1 = stepRotator(voice.rotators[0]);
            const double r2 = stepRotator(voice.rotators[1]);
            const double r3 = stepRotator(voice.rotators[2]);
            return 0.75 * r1 + 0.2 * b * r2 + 0.13 * b * r3;
        }
        default:
            return 0.0;
    }
}

[[gnu::always_inline]] inline double renderMelodic(RoleVoice& voice, std::int32_t role,
                                                   double period) noexcept
{
    // Only a releasing voice can end here, once its release time has passed; a pressed voice runs
    // until released.
    if (voice.releasing != 0 && voice.age >= voice.releaseStart + voice.releaseTime)
    {
        voice.active = 0;
        return 0.0;
    }
    // A one-pole low-pass; the coefficient comes from the shape's cutoff in startRoleNote.
    voice.filterState += (oscillators(voice, role) - voice.filterState) * voice.filterCoefficient;

    // Attack rises linearly to 1, decay falls linearly to sustain, then holds. For chords at t =
    // 0.17 the envelope is 1 - 0.16 × 0.62 / 0.32 = 0.69.
    const double t = voice.releasing != 0 ? voice.releaseStart : voice.age;
    double envelope = voice.sustain;
    if (t < voice.attack)
        envelope = t / voice.attack;
    else if (t < voice.attack + voice.decay)
        envelope = 1.0 - (t - voice.attack) * (1.0 - voice.sustain) / voice.decay;
    // In release, the value at releaseStart ramps linearly to 0 over releaseTime.
    if (voice.releasing != 0)
        envelope *= std::max(1.0 - (voice.age - voice.releaseStart) / voice.releaseTime, 0.0);

    voice.brightness *= voice.brightnessDecay;
    const double sample = envelope * voice.filterState * voice.level;
    voice.age += period;
    return sample;
}

// A voice's frames of one block added into `sum`, with its role fixed at compile time so that
// the per-frame role choices fold away. The voice is worked on as a local copy: the sums are
// doubles like its state, and through the stored voice every write to `sum` would force its
// state back to memory and in again on every frame.
template <std::int32_t Role>
void runVoice(RoleVoice& stored, double* __restrict sum, std::int32_t count, double rate) noexcept
{
    RoleVoice voice = stored;
    const double period = 1.0 / rate;
    // A voice's percussion length never changes during a run, so the kind of render is chosen once
    // per block; each loop stops as soon as the voice goes inactive.
    if (voice.percussionLength > 0.0)
    {
        for (std::int32_t i = 0; i < count && voice.active != 0; ++i)
            sum[i] += renderPercussive(voice, Role, rate, period);
    }
    else
    {
        for (std::int32_t i = 0; i < count && voice.active != 0; ++i)
            sum[i] += renderMelodic(voice, Role, period);
    }
    stored = voice;
}

// Two held voices side by side in vector registers, lane 0 the first voice and lane 1 the
// second: each lane does exactly the operations of renderMelodic, so the sums are the same to
// the bit, and the two voices' frame-to-frame dependences overlap.
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = std::int64_t __attribute__((vector_size(16)));

struct SawLanes
{
    Lanes phase;
    Lanes increment;
};

struct RotatorLanes
{
    Lanes sine;
    Lanes cosine;
    Lanes stepCosine;
    Lanes stepSine;
};

[[gnu::always_inline]] inline Lanes stepSawLanes(SawLanes& saw) noexcept
{
    const Lanes t = saw.phase;
    const Lanes d = saw.increment;
    const LaneMask low = t < d;
    const LaneMask high = t > 1.0 - d;
    const LaneMask near = low | high;
    Lanes correction {};
    // Both corrections are worked out only when a lane is near a wrap; otherwise the correction
    // stays zero, as in the scalar saw.
    if ((near[0] | near[1]) != 0)
    {
        const Lanes x1 = t / d;
        const Lanes x2 = (t - 1.0) / d;
        const Lanes c1 = 2.0 * x1 - x1 * x1 - 1.0;
        const Lanes c2 = x2 * x2 + 2.0 * x2 + 1.0;
        correction = low ? c1 : (high ? c2 : correction);
    }
    const Lanes next = t + d;
    saw.phase = next >= 1.0 ? next - 1.0 : next;
    return 2.0 * t - 1.0 - correction;
}

[[gnu::always_inline]] inline Lanes stepRotatorLanes(RotatorLanes& rotator) noexcept
{
    const Lanes sine = rotator.sine;
    const Lanes cosine = rotator.cosine;
    rotator.sine = sine * rotator.stepCosine + cosine * rotator.stepSine;
    rotator.cosine = cosine * rotator.stepCosine - sine * rotator.stepSine;
    return sine;
}

template <std::int32_t Role>
[[gnu::always_inline]] inline Lanes oscillatorLanes(std::array<SawLanes, 2>& saws,
                                                    std::array<RotatorLanes, 3>& rotators, Lanes b) noexcept
{
    if constexpr (Role == bass)
    {
        const Lanes s1 = stepSawLanes(saws[0]);
        return 0.22 * s1 + 0.78 * stepRotatorLanes(rotators[0]);
    }
    else if constexpr (Role == chords)
    {
        const Lanes s1 = stepSawLanes(saws[0]);
        const Lanes r1 = stepRotatorLanes(rotators[0]);
        const Lanes r2 = stepRotatorLanes(rotators[1]);
        const Lanes r3 = stepRotatorLanes(rotators[2]);
        return 0.09 * s1 + 0.68 * r1 + 0.2 * b * r2 + 0.09 * b * r3;
    }
    else if constexpr (Role == lead)
    {
        const Lanes s1 = stepSawLanes(saws[0]);
        const Lanes s2 = stepSawLanes(saws[1]);
        return 0.22 * s2 + 0.48 * s1 + 0.36 * stepRotatorLanes(rotators[0]);
    }
    else if constexpr (Role == pad)
    {
        const Lanes s1 = stepSawLanes(saws[0]);
        const Lanes s2 = stepSawLanes(saws[1]);
        return 0.32 * (s1 + s2) + 0.3 * stepRotatorLanes(rotators[0]);
    }
    else if constexpr (Role == arpeggio)
    {
        const Lanes r1 = stepRotatorLanes(rotators[0]);
        const Lanes r2 = stepRotatorLanes(rotators[1]);
        const Lanes r3 = stepRotatorLanes(rotators[2]);
        return 0.75 * r1 + 0.2 * b * r2 + 0.13 * b * r3;
    }
    else
    {
        return Lanes {};
    }
}

// A melodic voice that is not releasing: until the next event it cannot finish.
bool held(const RoleVoice& voice) noexcept
{
    // renderMelodic ends only releasing voices, so a held voice lasts the whole block and the pair
    // loop needs no active check.
    return voice.percussionLength <= 0.0 && voice.releasing == 0;
}

template <std::int32_t Role>
void runHeldPair(RoleVoice& first, RoleVoice& second, double* __restrict sum, std::int32_t count,
                 double rate) noexcept
{
    // Only the fields that change are written back to the voices afterwards; increments, steps and
    // envelope settings are read but never written.
    const double period = 1.0 / rate;
    std::array<SawLanes, 2> saws {};
    for (std::size_t k = 0; k < saws.size(); ++k)
        saws[k] = { Lanes { first.saws[k].phase, second.saws[k].phase },
                    Lanes { first.saws[k].increment, second.saws[k].increment } };
    std::array<RotatorLanes, 3> rotators {};
    for (std::size_t k = 0; k < rotators.size(); ++k)
    {
        const auto& a = first.rotators[k];
        const auto& b = second.rotators[k];
        rotators[k] = { Lanes { a.sine, b.sine }, Lanes { a.cosine, b.cosine },
                        Lanes { a.stepCosine, b.stepCosine }, Lanes { a.stepSine, b.stepSine } };
    }
    Lanes filterState { first.filterState, second.filterState };
    const Lanes filterCoefficient { first.filterCoefficient, second.filterCoefficient };
    Lanes brightness { first.brightness, second.brightness };
    const Lanes brightnessDecay { first.brightnessDecay, second.brightnessDecay };
    Lanes age { first.age, second.age };
    const Lanes sustain { first.sustain, second.sustain };
    const Lanes level { first.level, second.level };
    const Lanes attack { first.attack, second.attack };
    const Lanes decay { first.decay, second.decay };
    // The envelope branch runs only while either lane is still in attack or decay.
    const Lanes decayEnd = attack + decay;
    for (std::int32_t i = 0; i < count; ++i)
    {
        filterState += (oscillatorLanes<Role>(saws, rotators, brightness) - filterState) * filterCoefficient;
        Lanes envelope = sustain;
        const LaneMask rising = age < attack;
        const LaneMask falling = age < decayEnd;
        const LaneMask moving = rising | falling;
        if ((moving[0] | moving[1]) != 0)
        {
            const Lanes up = age / attack;
            const Lanes down = 1.0 - (age - attack) * (1.0 - sustain) / decay;
            envelope = rising ? up : (falling ? down : sustain);
        }
        brightness *= brightnessDecay;
        const Lanes sample = envelope * filterState * level;
        age += period;
        // Two separate adds, first voice then second, round exactly as adding the voices one by
        // one in bank order.
        sum[i] += sample[0];
        sum[i] += sample[1];
    }
    RoleVoice* voices[2] { &first, &second };
    for (std::size_t lane = 0; lane < 2; ++lane)
    {
        RoleVoice& voice = *voices[lane];
        for (std::size_t k = 0; k < saws.size(); ++k)
            voice.saws[k].phase = saws[k].phase[lane];
        for (std::size_t k = 0; k < rotators.size(); ++k)
        {
            voice.rotators[k].sine = rotators[k].sine[lane];
            voice.rotators[k].cosine = rotators[k].cosine[lane];
        }
        voice.filterState = filterState[lane];
        voice.brightness = brightness[lane];
        voice.age = age[lane];
    }
}

using VoiceRun = void (*)(RoleVoice&, double*, std::int32_t, double) noexcept;
// Index 8 holds the unknown-role instance that roleIndex gives for any role outside 0-7.
constexpr std::array<VoiceRun, 9> voiceRuns { runVoice<0>, runVoice<1>, runVoice<2>, runVoice<3>, runVoice<4>,
                                              runVoice<5>, runVoice<6>, runVoice<7>, runVoice<-1> };
using PairRun = void (*)(RoleVoice&, RoleVoice&, double*, std::int32_t, double) noexcept;
constexpr std::array<PairRun, 9> pairRuns { runHeldPair<0>, runHeldPair<1>, runHeldPair<2>,
                                            runHeldPair<3>, runHeldPair<4>, runHeldPair<5>,
                                            runHeldPair<6>, runHeldPair<7>, runHeldPair<-1> };

std::size_t roleIndex(std::int32_t role) noexcept
{
    return role >= 0 && role < 8 ? static_cast<std::size_t>(role) : 8;
}

} // namespace

double roleBendSemitones(std::int32_t wheel) noexcept
{
    // A range of ±2 semitones: 0 gives -2, 8192 gives 0, 16383 about +1.9998.
    return (wheel - 8192) / 8192.0 * 2.0;
}

void startRoleNote(RoleVoiceBank& bank, std::int32_t pitch, std::int32_t velocity, std::uint32_t seed,
                   std::int32_t identity) noexcept
{
    // The chosen voice may be a stolen sounding one; the reset below drops its state, so it stops
    // without a release.
    RoleVoice& voice = *chooseVoice(bank, identity);
    const double rate = bank.sampleRate;
    const RoleShape shape = shapeOf(bank.role, pitch);

    voice = RoleVoice {};
    voice.saws[1].phase = 0.17; // the second oscillator starts apart so the pair beats at once
    voice.active = 1;
    voice.pressed = 1;
    voice.pitch = pitch;
    voice.identity = identity;
    voice.noiseState = seed | 1u;
    voice.percussionLength = shape.percussionLength;
    voice.attack = shape.attack;
    voice.decay = shape.decay;
    voice.sustain = shape.sustain;
    voice.releaseTime = shape.release;
    // Level is the role's factor times velocity over 127, clamped to 0-1.
    voice.level = shape.levelFactor * std::clamp(velocity / 127.0, 0.0, 1.0);
    // One-pole coefficient from the cutoff, capped at 0.35 of the rate: bass at 1150 Hz and 48 kHz
    // gives about 0.140.
    voice.filterCoefficient = 1.0 - std::exp(-twoPi * std::min(0.35 * rate, shape.cutoff) / rate);

    tuneVoice(voice, bank);
    setRotatorStep(voice.rotators[3], 185.0, rate);
    setRotatorStep(voice.rotators[4], 331.0, rate);

    // Decay rates per second: each amplitude falls by e to the minus rate per second, so a kick
    // tone is near 0.0002 of its start after one second.
    const double toneRate = bank.role == kick ? 8.5 : bank.role == snare ? 15.5 : pitch == 46 ? 13.0 : 56.0;
    voice.toneDecay = std::exp(-toneRate / rate);
    voice.noiseDecay = std::exp(-85.0 / rate);
    voice.pitchEnvelopeDecay = std::exp(-34.0 / rate);
    voice.brightnessDecay = std::exp(-7.0 / rate);
}

void releaseRoleNote(RoleVoiceBank& bank, std::int32_t pitch, std::int32_t identity) noexcept
{
    for (auto& voice : bank.voices)
    {
        // Identity -1 releases every voice on the pitch, whatever its identity.
        if (voice.active == 0 || voice.pitch != pitch || (identity != -1 && voice.identity != identity))
            continue;
        voice.pressed = 0;
        // Under the pedal only the pressed flag clears; releaseSustained starts the release when
        // the pedal lifts.
        if (!bank.sustain && voice.releasing == 0)
            beginRelease(voice);
    }
}

void pressRoleNote(RoleVoiceBank& bank, std::int32_t pitch, std::int32_t identity) noexcept
{
    // A voice already releasing keeps releasing; marking it pressed only stops a later pedal-up
    // from releasing it.
    for (auto& voice : bank.voices)
        if (voice.active != 0 && voice.pitch == pitch && voice.identity == identity)
            voice.pressed = 1;
}

void applyRoleController(RoleVoiceBank& bank, std::int32_t controller, std::int32_t value) noexcept
{
    // Volume and expression become gains from 0 to 1 applied to the summed output.
    const double unit = std::clamp(value / 127.0, 0.0, 1.0);
    switch (controller)
    {
        case 7:
            bank.volume = unit;
            break;
        case 11:
            bank.expression = unit;
            break;
        case 64:
            if (value >= 64)
                bank.sustain = true;
            else
                releaseSustained(bank);
            break;
        case 120:
            // All sound off silences at once, with no release.
            for (auto& voice : bank.voices)
                voice.active = 0;
            break;
        case 121:
            // Sounding voices follow the centred bend, as they follow any other bend.
            setRolePitchBend(bank, 0.0);
            bank.volume = 1.0;
            bank.expression = 1.0;
            releaseSustained(bank);
            break;
        // All notes off also drops the pedal, so every sounding voice goes into its release.
        case 123:
            bank.sustain = false;
            for (auto& voice : bank.voices)
            {
                if (voice.active == 0 || voice.releasing != 0)
                    continue;
                voice.pressed = 0;
                beginRelease(voice);
            }
            break;
        default:
            break;
    }
}

void setRolePitchBend(RoleVoiceBank& bank, double semitones) noexcept
{
    // Active voices are retuned in place: phases carry on and only increments and steps change, so
    // the pitch glides without a jump in the waveform.
    bank.pitchBend = std::clamp(semitones, -2.0, 2.0);
    for (auto& voice : bank.voices)
        if (voice.active != 0)
            tuneVoice(voice, bank);
}

float renderRoleVoices(RoleVoiceBank& bank) noexcept
{
    const double rate = bank.sampleRate;
    const double period = 1.0 / rate;
    double sum = 0.0;
    for (auto& voice : bank.voices)
    {
        if (voice.active == 0)
            continue;
        sum += voice.percussionLength > 0.0 ? renderPercussive(voice, bank.role, rate, period)
                                            : renderMelodic(voice, bank.role, period);
    }
    // Voices add in bank order, the order renderRoleBlock keeps.
    return static_cast<float>(sum * bank.volume * bank.expression);
}

namespace
{

void ambienceFrame(RoleVoiceBank& bank, float u, float& left, float& right) noexcept
{
    // Without both delay lines the output is the dry signal on both sides.
    if (bank.firstAmbience.empty() || bank.secondAmbience.empty())
    {
        left = u * 0.86f;
        right = u * 0.86f;
        return;
    }
    const float a = bank.firstAmbience[bank.firstAmbiencePosition];
    const float b = bank.secondAmbience[bank.secondAmbiencePosition];
    // Each line is written with the other's output at 0.14 plus the input, so the lines feed each
    // other; left hears the first and right the second.
    bank.firstAmbience[bank.firstAmbiencePosition] = b * 0.14f + u;
    bank.secondAmbience[bank.secondAmbiencePosition] = a * 0.14f + u;
    if (++bank.firstAmbiencePosition == bank.firstAmbience.size())
        bank.firstAmbiencePosition = 0;
    if (++bank.secondAmbiencePosition == bank.secondAmbience.size())
        bank.secondAmbiencePosition = 0;
    left = (a * 0.075f + u) * 0.86f;
    right = (b * 0.075f + u) * 0.86f;
}

// One stretch of the ambience in which neither delay line wraps: each position is read once and
// then written, so no frame depends on another and the loop vectorises. Kept out of line so
// that the compiler sees the pointers as the distinct arrays they are.
[[gnu::noinline]] void ambienceStretch(float* __restrict first, float* __restrict second,
                                       const double* __restrict sum, float* __restrict left,
                                       float* __restrict right, std::int32_t count, double volume,
                                       double expression) noexcept
{
    // A whole number of vector widths first: the optimiser vectorises only loops that need no
    // remainder of their own.
    const std::int32_t whole = count & ~7;
    const auto frame = [&](std::int32_t i)
    {
        const auto u = static_cast<float>(sum[i] * volume * expression);
        const float a = first[i];
        const float b = second[i];
        first[i] = b * 0.14f + u;
        second[i] = a * 0.14f + u;
        left[i] += (a * 0.075f + u) * 0.86f;
        right[i] += (b * 0.075f + u) * 0.86f;
    };
    for (std::int32_t i = 0; i < whole; ++i)
        frame(i);
    for (std::int32_t i = whole; i < count; ++i)
        frame(i);
}

// The ambience over a run of frames, added into left and right: the same arithmetic as
// ambienceFrame, stretch by stretch between the wraps of the delay lines.
void ambienceRun(RoleVoiceBank& bank, const double* sum, float* left, float* right,
                 std::int32_t count) noexcept
{
    const double volume = bank.volume;
    const double expression = bank.expression;
    // Unlike ambienceFrame, the run adds into left and right rather than setting them.
    if (bank.firstAmbience.empty() || bank.secondAmbience.empty())
    {
        for (std::int32_t i = 0; i < count; ++i)
        {
            const auto u = static_cast<float>(sum[i] * volume * expression);
            left[i] += u * 0.86f;
            right[i] += u * 0.86f;
        }
        return;
    }
    std::int32_t done = 0;
    while (done < count)
    {
        const std::size_t firstLeft = bank.firstAmbience.size() - bank.firstAmbiencePosition;
        const std::size_t secondLeft = bank.secondAmbience.size() - bank.secondAmbiencePosition;
        // A stretch ends where either line wraps: 512 frames with 100 left on the first line and
        // 300 on the second give a stretch of 100, after which the first line wraps to 0.
        const auto stretch = static_cast<std::int32_t>(
            std::min<std::size_t>({ static_cast<std::size_t>(count - done), firstLeft, secondLeft }));
        ambienceStretch(bank.firstAmbience.data() + bank.firstAmbiencePosition,
                        bank.secondAmbience.data() + bank.secondAmbiencePosition, sum + done, left + done,
                        right + done, stretch, volume, expression);
        bank.firstAmbiencePosition += static_cast<std::size_t>(stretch);
        bank.secondAmbiencePosition += static_cast<std::size_t>(stretch);
        if (bank.firstAmbiencePosition == bank.firstAmbience.size())
            bank.firstAmbiencePosition = 0;
        if (bank.secondAmbiencePosition == bank.secondAmbience.size())
            bank.secondAmbiencePosition = 0;
        done += stretch;
    }
}

} // namespace

// Sets left and right for one frame rather than adding to them.
void renderRoleFrame(RoleVoiceBank& bank, float& left, float& right) noexcept
{
    ambienceFrame(bank, renderRoleVoices(bank), left, right);
}

void renderRoleBlock(RoleVoiceBank& bank, float* left, float* right, std::int32_t frames) noexcept
{
    constexpr std::int32_t chunk = 512;
    // Sums are kept as doubles per chunk of 512 frames, cleared each chunk, and the voices run one
    // after another over the chunk.
    std::array<double, chunk> sum;
    const double rate = bank.sampleRate;
    const VoiceRun run = voiceRuns[roleIndex(bank.role)];
    const PairRun runPair = pairRuns[roleIndex(bank.role)];
    for (std::int32_t done = 0; done < frames; done += chunk)
    {
        const std::int32_t count = std::min(chunk, frames - done);
        std::fill_n(sum.begin(), count, 0.0);
        // Each frame adds its voices in bank order, as the frame-by-frame path does: two
        // neighbouring held voices go together, any other voice alone.
        RoleVoice* waiting = nullptr;
        for (auto& voice : bank.voices)
        {
            if (voice.active == 0)
                continue;
            // A voice that can end in this block flushes any held voice waiting for a partner
            // first, keeping the bank order of the sums.
            if (!held(voice))
            {
                if (waiting != nullptr)
                    run(*waiting, sum.data(), count, rate);
                waiting = nullptr;
                run(voice, sum.data(), count, rate);
            }
            else if (waiting == nullptr)
            {
                waiting = &voice;
            }
            else
            {
                runPair(*waiting, voice, sum.data(), count, rate);
                waiting = nullptr;
            }
        }
        if (waiting != nullptr)
            run(*waiting, sum.data(), count, rate);
        ambienceRun(bank, sum.data(), left + done, right + done, count);
    }
}

} // namespace quillvane
