#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quillvane
{

// One voice of the synthesizer built into every node, which plays a MIDI track's notes in the
// sound of its musical role when the node has neither an instrument plug-in nor a sampler.
// Times in seconds, levels and oscillator states as doubles.
struct RoleVoice
{
    struct Saw
    {
        double phase = 0.0;
        double increment = 0.0;
    };
    struct Rotator
    {
        double sine = 0.0;
        double cosine = 1.0;
        double stepCosine = 1.0;
        double stepSine = 0.0;
    };

    std::uint8_t active = 0;
    std::uint8_t pressed = 0;
    std::uint8_t releasing = 0;
    std::int32_t pitch = 0;
    std::int32_t identity = 0;
    std::uint32_t noiseState = 1; // never 0
    double age = 0.0;
    double releaseStart = 0.0;
    double level = 0.0;
    double releaseTime = 0.13;
    double percussionLength = 0.0; // 0: not percussive
    double attack = 0.012;
    double decay = 0.12;
    double sustain = 0.68;
    double noiseLowPass = 0.0;
    double kickPhase = 0.0;
    double filterState = 0.0;
    double filterCoefficient = 0.0;
    double toneAmplitude = 1.0;
    double noiseAmplitude = 1.0;
    double pitchEnvelope = 1.0;
    double brightness = 1.0;
    double toneDecay = 1.0;
    double noiseDecay = 1.0;
    double pitchEnvelopeDecay = 1.0;
    double brightnessDecay = 1.0;
    std::array<Saw, 2> saws {};
    std::array<Rotator, 5> rotators {};
};

// The voices of one node and the small stereo ambience behind them. Sized on the message thread
// when the node is made; afterwards the audio thread only changes values in place.
struct RoleVoiceBank
{
    static constexpr std::size_t voiceCount = 144; // 0-127 scheduled notes, 128-143 live ones
    static constexpr double firstAmbienceSeconds = 0.113;
    static constexpr double secondAmbienceSeconds = 0.149;

    // Message thread: every voice cleared, the ambience lines sized for the rate and silent.
    void prepare(std::int32_t trackRole, double rate);
    // Audio thread: every voice stops; sustain and bend cleared, volume and expression back to 1.
    void hardReset() noexcept;
    // Audio thread: the ambience forgets what it held.
    void clearAmbience() noexcept;

    std::int32_t role = 5;
    double sampleRate = 44100.0;
    double pitchBend = 0.0; // semitones, -2 .. 2
    double volume = 1.0;
    double expression = 1.0;
    bool sustain = false;
    std::array<RoleVoice, voiceCount> voices {};
    std::vector<float> firstAmbience;
    std::vector<float> secondAmbience;
    std::size_t firstAmbiencePosition = 0;
    std::size_t secondAmbiencePosition = 0;
};

} // namespace quillvane
