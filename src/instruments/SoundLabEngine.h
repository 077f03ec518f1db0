#pragma once

#include "instruments/SoundLabParameters.h"
#include "instruments/SoundLabSequenceLock.h"
#include "instruments/StockDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// One of the Vuzuz Odi's 64 voices: a drum pad (mode 0) or a melodic voice (808, Bass, Synth).
struct SoundLabVoice
{
    std::int32_t note = -1;
    std::int32_t slot = 0;
    std::int32_t pad = 0;
    std::int32_t mode = 0;
    bool gate = false;
    std::uint64_t stamp = 0;
    double phase1 = 0.0, phase2 = 0.0, subPhase = 0.0;
    double time = 0.0;
    double frequency = 440.0;
    double velocity = 0.0;
    double noiseLowpass = 0.0;
    double fade = 1.0;
    std::array<double, 6> partialPhases {};
    std::uint32_t noiseState = 1;
    std::int32_t stage = 0;
    std::uint64_t stageSamples = 0;
    double level = 0.0, releaseStart = 0.0;
    double filterState1 = 0.0, filterState2 = 0.0;
    AntiAliasedShaper drive;
};

// One MIDI channel (slots 0-15) or the editor's audition (slot 16).
struct SoundLabSlot
{
    float pitchBend = 0.0f;
    float volume = 1.0f;
    float expression = 1.0f;
    float pan = 0.0f;
    bool sustain = false;
    double lastFrequency = 0.0;
    std::uint64_t noteOnCount = 0;
    std::array<std::uint64_t, 128> holdStamps {};
    std::array<float, 128> velocities {};
};

// Oscillator of a melodic voice: a whole wave value picks a shape (0 sine, 1 saw, 2 square,
// 3 triangle); a value between two whole numbers, while the smoother moves, crossfades them.
[[nodiscard]] double morphedOscillator(double wave, double phase, double increment) noexcept;

// The realtime half of the Vuzuz Odi. The processor hands it the parameter objects and writes
// patches through the sequence lock, the seed, the audition words and the drum-mode lock; the
// engine reads them once per block (parameters, audition) or at note-on (seed) and renders
// everything sample by sample in double precision.
//
// process and everything it calls run on the audio thread: no locks, no allocation, no I/O,
// no exceptions. Voices, slots and pad buffers are fixed or sized in `prepare`.
class SoundLabEngine
{
public:
    static constexpr int voiceCount = 64;
    static constexpr int midiVoiceCount = 48;
    static constexpr int slotCount = 17;
    static constexpr int auditionSlot = 16;
    static constexpr int minimumPadCapacity = 16'384;

    SoundLabEngine();

    // Message thread, while no block runs.
    void addParameter(juce::AudioParameterFloat* parameter);
    [[nodiscard]] const std::vector<juce::AudioParameterFloat*>& parameters() const noexcept
    {
        return parameterList;
    }
    // Sets the rate, the 8 ms smoothing coefficient and a pad capacity of at least 16,384.
    void prepare(double sampleRate, int maximumBlockSize);
    // Copies the parameters' values into the targets, for a block that cannot take them.
    void takeInitialTargets() noexcept;
    void reset() noexcept;

    // Audio thread.
    void process(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;
    void handleMidi(const juce::MidiMessage& message, bool audition) noexcept;
    [[nodiscard]] double renderMelodicVoice(SoundLabVoice& voice) noexcept;
    [[nodiscard]] double renderDrumVoice(SoundLabVoice& voice) noexcept;

    // Shared with the message thread.
    SoundLabSequenceLock applyLock;
    std::atomic<std::int64_t> seed { 42 };
    std::atomic<std::int32_t> lastNote { -1 };
    std::atomic<bool> feedsSeparatePads { false };
    std::array<std::atomic<std::uint32_t>, 128> auditionRequests {};
    std::string patchName = "Midnight Sub"; // message thread only

    // Pad outputs of the last block (audio thread, and the engine right after processBlock).
    [[nodiscard]] const float* padData(int pad, int channel) const noexcept;
    [[nodiscard]] int padSampleCount() const noexcept { return padSamples; }
    [[nodiscard]] int padCapacity() const noexcept { return padBufferCapacity; }
    void clearPadSampleCount() noexcept { padSamples = 0; }

    // Read-only views of the realtime state for tests and diagnostics; call between blocks.
    [[nodiscard]] const SoundLabVoice& voice(int index) const noexcept
    {
        return voices[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] const SoundLabSlot& slot(int index) const noexcept
    {
        return slots[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] const std::array<double, soundLabParameterCount>& targetValues() const noexcept
    {
        return targets;
    }
    [[nodiscard]] double currentValue(std::size_t row) const noexcept { return current[row]; }
    [[nodiscard]] double sampleRateInUse() const noexcept { return sampleRate; }

private:
    void handleMessage(const std::uint8_t* data, int size, bool audition) noexcept;
    void noteOn(int slotIndex, int note, int velocity) noexcept;
    void noteOff(int slotIndex, int note) noexcept;
    void controller(int slotIndex, int number, int value) noexcept;
    void allOff(int slotIndex, bool sound) noexcept;
    void releaseUnheld(int slotIndex) noexcept;
    void takeTargets() noexcept;
    void changeMode(int blockMode) noexcept;
    void runAudition() noexcept;
    [[nodiscard]] bool monoMode() const noexcept;
    [[nodiscard]] double noteFrequency(int note, int slotIndex) const noexcept;
    [[nodiscard]] double pad(const SoundLabVoice& voice, std::size_t key) const noexcept;
    static void release(SoundLabVoice& voice) noexcept;
    static void startFade(SoundLabVoice& voice) noexcept;
    static double nextNoise(SoundLabVoice& voice) noexcept;

    // Values every melodic voice derives from the same parameters, worked out once a sample.
    struct MelodicShared
    {
        double driveGain = 1.0;
        double driveNormal = 1.0;
        double glideCoefficient = 0.0;
        double lfoFactor = 1.0;
        double detuneRatio = 1.0;
        double damping = 1.0;
    };
    void updateMelodicShared() noexcept;

    std::vector<juce::AudioParameterFloat*> parameterList;
    MelodicShared shared;
    std::array<double, soundLabParameterCount> current {};
    std::array<double, soundLabParameterCount> targets {};
    std::array<double, soundLabParameterCount> scratch {};

    std::array<SoundLabVoice, voiceCount> voices {};
    std::array<SoundLabSlot, slotCount> slots {};
    std::array<std::uint32_t, 128> auditionStates {};
    std::int32_t lastMode = -1;
    std::int32_t modeValue = 0;
    std::uint64_t noteCounter = 0;
    double sampleRate = 48'000.0;
    double smoothing = 0.002;
    double lfoPhase = 0.0;
    bool initialised = false;

    // Pad p's left samples at 2p, right at 2p + 1.
    std::array<std::vector<float>, 2 * soundLabPadCount> padBuffers;
    int padBufferCapacity = 0;
    int padSamples = 0;
};

} // namespace quillvane
