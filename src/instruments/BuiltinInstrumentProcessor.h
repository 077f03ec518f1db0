#pragma once

#include "instruments/BuiltinVoice.h"
#include "instruments/DrumPadOutputSource.h"
#include "instruments/OneProgramProcessor.h"
#include "instruments/ParameterSmoother.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace quillvane
{

// The processor behind the Drum Synth ("drumsynth"), the Poly Synth ("polysynth") and FM Keys
// ("fmkeys"). It is a juce::AudioPluginInstance so the engines host it exactly like a VST3
// instrument. One voice pool (64 voices; MIDI channel 16 owns the last 16, so a kit on that
// channel never steals from the others), one MIDI handler and one stereo mix serve two sound
// engines chosen per block by `character`: Classic (0.5 or below) and Studio (above 0.5).
// Because the engines share every voice field, a switch between blocks keeps the notes.
//
// processBlock runs on the audio thread: no locks, no allocation, no I/O, no exceptions. It
// applies MIDI sample-accurately and uses only fixed arrays and the pad buffers sized in
// prepareToPlay, so a given MIDI sequence renders bit-identically every time. A buffer with
// fewer than two channels is left silent and its MIDI is not applied.
class BuiltinInstrumentProcessor final : public OneProgramProcessor, public DrumPadOutputSource
{
public:
    static constexpr int voiceCount = 64;
    static constexpr int channelCount = 16;
    static constexpr int parameterCapacity = 256;

    // Throws std::invalid_argument "Unknown Quillvane instrument." for an id outside the three.
    explicit BuiltinInstrumentProcessor(const std::string& instrumentId);

    [[nodiscard]] const std::string& getInstrumentId() const noexcept { return instrumentId; }

    const juce::String getName() const override;
    void fillInPluginDescription(juce::PluginDescription& description) const override;
    double getTailLengthSeconds() const override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    // Throws std::invalid_argument "Invalid instrument sample rate." outside 8,000-192,000 Hz
    // (or not finite) and keeps the previous rate and pad buffers.
    void prepareToPlay(double rate, int maximumBlockSize) override;
    void releaseResources() override;
    void reset() override;

    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool acceptsMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation(juce::MemoryBlock& destination) override;
    // Throws std::invalid_argument with the user's text; a refused blob changes nothing.
    void setStateInformation(const void* data, int size) override;

    [[nodiscard]] int padCount() const noexcept override;
    [[nodiscard]] int padNote(int pad) const noexcept override;
    [[nodiscard]] const float* padOutput(int pad, int channel) const noexcept override;
    [[nodiscard]] int padOutputSampleCount() const noexcept override { return padSampleCount; }
    void setFeedsSeparatePads(bool feeds) noexcept override
    {
        feedsSeparatePads.store(feeds, std::memory_order_relaxed);
    }

    // Message thread, while the editor window is being opened: the engine's handler for the
    // editor's pad buttons (MIDI note, down). The processor itself never calls it.
    void setPadAuditionHandler(std::function<void(int, bool)> handler);

    // The callback handed to the instrument's editor: forwards to the pad audition handler
    // installed at the time of the call, and does nothing while none is.
    [[nodiscard]] std::function<void(int, bool)> padAuditionCallback();

    [[nodiscard]] const std::vector<juce::AudioParameterFloat*>& getParameterList() const noexcept
    {
        return parameters;
    }
    [[nodiscard]] int getCharacterIndex() const noexcept { return characterIndex; }

    // Read-only views of the realtime state, for tests and diagnostics; call them
    // between blocks. `index` must be inside the pool or the channel range.
    [[nodiscard]] const BuiltinVoice& voice(int index) const noexcept
    {
        return voices[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] const BuiltinChannel& channel(int index) const noexcept
    {
        return channels[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] double sampleRateInUse() const noexcept { return sampleRate; }

private:
    enum class Instrument
    {
        drumSynth,
        polySynth,
        fmKeys
    };

    // Applies a block's MIDI in buffer order, up to a sample position.
    class MidiCursor
    {
    public:
        explicit MidiCursor(const juce::MidiBuffer& midi) noexcept
            : position(midi.cbegin())
            , end(midi.cend())
        {
        }
        // Returns whether any message was applied.
        bool applyUpTo(int sample, BuiltinInstrumentProcessor& processor) noexcept;
        // Sample position of the next message not yet applied; INT_MAX when none is left.
        [[nodiscard]] int nextPosition() const noexcept
        {
            return position == end ? std::numeric_limits<int>::max() : (*position).samplePosition;
        }

    private:
        juce::MidiBufferIterator position;
        juce::MidiBufferIterator end;
    };

    // MIDI and the voice pool (shared by both engines).
    void handleMidiMessage(const juce::uint8* data, int size) noexcept;
    void noteOn(int channelIndex, int note, int velocity) noexcept;
    void noteOff(int channelIndex, int note) noexcept;
    void controller(int channelIndex, int number, int value) noexcept;
    void releaseVoice(BuiltinVoice& voice) noexcept;
    void releaseVoicesWithKeyUp(int channelIndex) noexcept;
    [[nodiscard]] float chokeFadeStep(float level) const noexcept;
    static void releaseStudioEnvelopes(BuiltinVoice& voice) noexcept;
    [[nodiscard]] bool studioSelected() const noexcept { return paramValues[characterIndexSlot()] > 0.5f; }
    [[nodiscard]] bool monoMode() const noexcept;
    [[nodiscard]] std::size_t characterIndexSlot() const noexcept
    {
        return static_cast<std::size_t>(characterIndex);
    }

    // Shared block frame.
    void beginPadBlock(int samples) noexcept;
    void mixVoice(BuiltinVoice& voice, double s, double spread, int channelIndex, int pad, int sample,
                  double& left, double& right, bool feedsPads) noexcept;
    [[nodiscard]] float nextNoise() noexcept;

    // The Classic engine.
    void renderClassicBlock(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;
    [[nodiscard]] bool runClassicEnvelope(BuiltinVoice& voice) noexcept;
    [[nodiscard]] double classicPitch(BuiltinVoice& voice) noexcept;
    [[nodiscard]] float classicPolyVoice(BuiltinVoice& voice, double lfo) noexcept;
    [[nodiscard]] float classicFmVoice(BuiltinVoice& voice) noexcept;
    [[nodiscard]] float renderDrumVoice(BuiltinVoice& voice) noexcept;

    // The Studio engine.
    void renderStudioBlock(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;
    // The per-sample steps of a voice are inlined into its render: a call would spill every
    // floating-point register the caller holds.
    // `glide` is the glide time in seconds, 0 when the synth does not glide.
    [[nodiscard, gnu::always_inline]] inline double studioPitch(BuiltinVoice& voice, double glide) noexcept;
    // A Studio voice renders up to `longestRun` samples at a time while nothing changes around it.
    static constexpr int longestRun = 64;
    using RunValues = std::array<double, longestRun>;
    // What a synth voice feeds its filter with at one sample, and where it sits in the field.
    struct VoiceSource
    {
        double input; // poly synth: the two oscillators, before the sub oscillator and the noise
        double cutoff;
        double quality;
        double spread;
        double depth; // FM keys: the modulation index; `input` then waits for the carrier's sine
        double noise; // poly synth: the noise added after the sub oscillator
    };
    // Samples first ... first + run - 1 of a sounding drum voice added to the mix; returns whether
    // the voice still sounds.
    bool studioDrumRun(BuiltinVoice& voice, int first, int run, int declickLength, bool feedsPads,
                       RunValues& lefts, RunValues& rights) noexcept;
    // A synth voice's run up to its filter: the filter's input and coefficients, the envelope
    // level and the stereo position of each sample, for `made` samples (fewer than the run when
    // the voice ends within it).
    struct SynthRun
    {
        RunValues inputs;
        RunValues gs;
        RunValues ks;
        RunValues a1s;
        RunValues levels;
        RunValues spreads;
        int made = 0;
        bool ended = false;
    };
    // Synth voices rendered side by side: their filters are chains of dependent steps, so a few
    // voices at once keep the processor busy while each waits for its last step.
    static constexpr int synthGroup = 4;
    void studioSynthRuns(const int* indices, int count, const RunValues& lfoRatios, int first, int run,
                         int declickLength, bool feedsPads, RunValues& lefts, RunValues& rights,
                         std::uint64_t& sounding) noexcept;
    // The smoothed parameter values a synth voice reads at every sample. Nothing moves the
    // smoother within a run, so they are read once per run rather than once per sample.
    // A wave parameter as the two neighbouring shapes it blends between.
    struct OscillatorMorph
    {
        int shape;
        int next;
        double blend; // the share of `next`
    };
    struct SynthSettings
    {
        double glide;
        double attack;
        double release;
        double modDecay; // poly synth: the filter envelope's; FM keys: the index envelope's
        double modSustain;
        double keytrack;
        double width;
        // Poly synth.
        double detuneOctaves;
        double pulseWidth;
        OscillatorMorph wave1;
        OscillatorMorph wave2;
        double oscMix;
        double noise;
        double cutoff;
        double filterEnv;
        double velocityTone;
        double quality;
        bool mono;
        // FM keys.
        double ratio;
        double velocity;
        double index;
        double tone;
    };
    [[nodiscard]] SynthSettings synthSettings() const noexcept;
    void prepareSynthRun(BuiltinVoice& voice, const SynthSettings& settings, const RunValues& lfoRatios,
                         int run, SynthRun& out) noexcept;
    // `lfoRatio` is the cutoff factor 2^(lfoDepth x LFO value) of the sample.
    [[nodiscard, gnu::always_inline]] inline VoiceSource
    studioPolySource(BuiltinVoice& voice, const SynthSettings& settings, double lfoRatio) noexcept;
    [[nodiscard, gnu::always_inline]] inline VoiceSource
    studioFmSource(BuiltinVoice& voice, const SynthSettings& settings) noexcept;
    [[nodiscard]] float renderStudioDrumVoice(BuiltinVoice& voice) noexcept;
    [[nodiscard, gnu::always_inline]] inline const FilterCoefficients&
    filterCoefficientsFor(BuiltinVoice& voice, double cutoff, double quality) noexcept;
    [[nodiscard, gnu::always_inline]] static inline double filterStep(BuiltinVoice& voice, double g, double k,
                                                                      double a1, double input) noexcept;
    [[nodiscard]] double smoothed(int index) const noexcept
    {
        return smoother.value(static_cast<std::size_t>(index));
    }

    void clearRealtimeState() noexcept;

    std::string instrumentId;
    Instrument instrument;
    std::vector<juce::AudioParameterFloat*> parameters;
    int characterIndex = 0;
    std::array<float, parameterCapacity> paramValues {};
    double sampleRate = 44'100.0;
    double inverseSampleRate = 1.0 / 44'100.0;
    double piOverSampleRate = std::numbers::pi / 44'100.0; // the voice filter's prewarp scale

    std::array<BuiltinVoice, voiceCount> voices {};
    std::array<BuiltinChannel, channelCount> channels {};
    std::array<std::array<std::uint64_t, 128>, channelCount> noteOrder {};
    std::array<std::array<float, 128>, channelCount> noteVelocity {};
    std::uint64_t noteCounter = 0;
    std::uint32_t noiseState = 0x513A920Du;
    double lfoPhase = 0.0;
    double lastFrequency = 440.0;
    // Studio engine: results shared by all voices, reused while their inputs stay put.
    LastResult detuneRatio;
    LastResult lfoCutoffRatio;
    LastResult glideCoefficient;
    ParameterSmoother smoother;

    // Pad outputs (Drum Synth only): pad p's left samples at 2p, right at 2p + 1.
    std::array<std::vector<float>, 32> padBuffers;
    int padCapacity = 0;
    int padSampleCount = 0;
    std::atomic<bool> feedsSeparatePads { false };

    std::function<void(int, bool)> padAuditionHandler;
};

} // namespace quillvane
