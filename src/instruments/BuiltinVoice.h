#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace quillvane
{

// The last result of a costly pure function of one double, reused while the input's bits stay
// the same. The same operations on the same input give the same result, so recalling it changes
// no sample.
struct LastResult
{
    std::uint64_t inputBits = 0;
    double output = 0.0;
    bool valid = false;

    template <typename Function>
    double of(double input, Function&& function) noexcept
    {
        const auto bits = std::bit_cast<std::uint64_t>(input);
        if (!valid || bits != inputBits)
        {
            output = function(input);
            inputBits = bits;
            valid = true;
        }
        return output;
    }
};

// The same for a function of two doubles.
struct LastResultOfTwo
{
    std::uint64_t firstBits = 0;
    std::uint64_t secondBits = 0;
    double output = 0.0;
    bool valid = false;

    template <typename Function>
    double of(double first, double second, Function&& function) noexcept
    {
        const auto a = std::bit_cast<std::uint64_t>(first);
        const auto b = std::bit_cast<std::uint64_t>(second);
        if (!valid || a != firstBits || b != secondBits)
        {
            output = function(first, second);
            firstBits = a;
            secondBits = b;
            valid = true;
        }
        return output;
    }
};

// The voice filter's coefficients g = tan(pi f / rate) and a1 = 1 / (1 + g k + g^2) for the
// last cutoff f and quality Q (k = 1 / Q), kept while both stay the same.
struct FilterCoefficients
{
    std::uint64_t cutoffBits = 0;
    std::uint64_t qualityBits = 0;
    double g = 0.0;
    double k = 0.0;
    double a1 = 1.0;
    bool valid = false;
};

// exp(count x rate / length) along an envelope stage: one multiplication per sample instead of
// an exponential while the count steps by one and the rate and length stay. The value is worked
// out afresh otherwise and every 256 samples, so rounding cannot build up beyond a few parts in
// 10^14.
struct StageCurve
{
    std::uint64_t nextCount = 0;
    double rate = 0.0;
    double length = 0.0; // 0: nothing worked out yet
    double step = 1.0;
    double next = 1.0;

    double at(std::uint64_t count, double rate_, double length_) noexcept
    {
        double value = next;
        if (count != nextCount || rate_ != rate || length_ != length || (count & 255u) == 0)
        {
            rate = rate_;
            length = length_;
            step = std::exp(rate_ / length_);
            value = std::exp(static_cast<double>(count) * rate_ / length_);
        }
        nextCount = count + 1;
        next = value * step;
        return value;
    }
};

// One of the 64 voices of a built-in instrument. A default-constructed voice is the idle voice;
// resetting a voice means assigning a fresh one. The Classic fields come first, then the
// Studio engine's envelopes, filter and declick state; both engines continue each other's
// voices when `character` changes between blocks.
struct BuiltinVoice
{
    int note = -1;
    int channel = 0;              // MIDI channel 0-15 that started it
    int pad = 0;                  // note - 36, the Drum Synth pad
    int stage = 0;                // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release or choke fade
    std::uint64_t startOrder = 0; // note counter when the voice started; smaller is older
    double phase = 0.0;
    double phase2 = 0.0;
    double subPhase = 0.0;
    double age = 0.0; // seconds since a drum voice started
    double frequency = 440.0;
    float velocity = 0.0f;
    float level = 0.0f;
    float fadeStep = 0.0f; // subtracted from `level` per sample in stage 4
    float filter1 = 0.0f;
    float filter2 = 0.0f;
    float noiseFilter = 0.0f;
    bool keyDown = false;

    // Studio engine: amplitude and modulation envelopes (stages coded like `stage`).
    int ampStage = 0;
    std::uint64_t ampSamples = 0;
    double ampLevel = 0.0;
    double ampReleaseLevel = 0.0;
    int modStage = 0;
    std::uint64_t modSamples = 0;
    double modLevel = 0.0;
    double modReleaseLevel = 0.0;
    // Studio engine: the voice's state-variable filter and its last coefficients.
    double svfS1 = 0.0;
    double svfS2 = 0.0;
    double svfG = 0.0;
    double svfK = std::sqrt(2.0);
    double svfA1 = 1.0;
    std::array<double, 6> partialPhases {}; // Hat and Cymbal partials
    std::uint32_t noiseSeed = 1;
    double lastOutput = 0.0;
    double declickFrom = 0.0; // output of a stolen voice, faded out over the declick
    int declickRemaining = 0;

    // Studio engine: results reused while their inputs stay put (a held note, a still parameter).
    LastResult notePitch;   // 440 Hz x 2^((note - 69) / 12)
    LastResult keyTracking; // filter key tracking factor
    FilterCoefficients filterCoefficients;
    LastResult increment; // the carrier's phase increment for the last frequency
    LastResult panLeft;   // constant-power pan gains for the last position
    LastResult panRight;
    LastResultOfTwo sidebandRoom; // FM alias headroom for the last carrier and modulator increments
    LastResult stereoPosition;    // sin(note x golden)
    LastResult ampAttack;         // per-sample attack coefficients
    LastResult modAttack;
    StageCurve ampCurve; // decay and release curves
    StageCurve modCurve;
    LastResult sidebandLimit; // FM index limit's tanh
    LastResult velocityCurve;
    LastResult drumTune;
    LastResult noiseCornerOctaves;
    LastResult noiseSmoothing;
    LastResult driveGain;
    LastResult driveRoot;
    LastResult drumDecayRate; // -6 / decay time
};

// What each MIDI channel remembers between messages.
struct BuiltinChannel
{
    float bendRatio = 1.0f;
    float volume = 1.0f;
    float expression = 1.0f;
    float pan = 0.0f;
    bool sustain = false;
    std::uint32_t noteCount = 0; // Studio engine: seeds each voice's noise
    double lastTarget = 0.0;     // Studio engine: where a new voice glides from
};

} // namespace quillvane
