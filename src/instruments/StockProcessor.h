#pragma once

#include "instruments/OneProgramProcessor.h"
#include "instruments/ParameterSmoother.h"
#include "instruments/StockDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quillvane
{

// The one processor behind the ten stock effects (eq, compressor, saturation, delay, reverb,
// limiter, chorus, filter, bitcrusher, gate). It is a juce::AudioPluginInstance so the engines
// host it exactly like a scanned VST3 effect. Each effect has two engines sharing all state,
// chosen per block by `character`: Classic (0.5 or below) works block-wise on the raw
// parameter values, Studio (above 0.5) sample by sample on 12 ms-smoothed values. Because the
// state is shared, switching engines between blocks needs no clearing.
//
// processBlock runs on the audio thread: no locks, no allocation, no I/O, no exceptions. Every
// buffer it uses is sized in prepareToPlay; an unprepared processor or a buffer with fewer than
// two channels passes audio through untouched.
class StockProcessor final : public OneProgramProcessor
{
public:
    // Throws std::invalid_argument "Unknown Quillvane effect." for an id outside the ten.
    explicit StockProcessor(const std::string& effectId);

    [[nodiscard]] const std::string& getEffectId() const noexcept { return effectId; }

    const juce::String getName() const override;
    void fillInPluginDescription(juce::PluginDescription& description) const override;
    double getTailLengthSeconds() const override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    // Throws std::invalid_argument "Invalid effect sample rate." outside 8,000-192,000 Hz
    // (or not finite) and keeps the previous state.
    void prepareToPlay(double rate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;

    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool acceptsMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation(juce::MemoryBlock& destination) override;
    // Throws std::invalid_argument with the user's text; a refused blob changes nothing.
    void setStateInformation(const void* data, int size) override;

    // For the compressor and the limiter, the editor's meter reading: the largest gain
    // reduction in dB since the last reading, taken with an atomic exchange to 0. Empty for
    // every other effect.
    [[nodiscard]] std::function<float()> gainReductionMeter();

    // The per-channel length of the delay lines (0 until prepared).
    [[nodiscard]] std::size_t delayLineLength() const noexcept { return delayLines[0].size(); }

    [[nodiscard]] const std::vector<juce::AudioParameterFloat*>& getParameterList() const noexcept
    {
        return parameters;
    }

private:
    struct BlockTiming
    {
        double tempo;
        double start;
    };

    struct DetectorChannels
    {
        const float* left;
        const float* right;
    };

    static BusesProperties stockBuses();
    void clearState() noexcept;
    [[nodiscard]] BlockTiming blockTiming(int samples) noexcept;
    [[nodiscard]] float param(int index) const noexcept
    {
        return parameters[static_cast<std::size_t>(index)]->get();
    }
    [[nodiscard]] double smoothed(int index) const noexcept
    {
        return smoother.value(static_cast<std::size_t>(index));
    }
    [[nodiscard]] double onePole(double milliseconds) const noexcept;
    void mergeGainReduction(float decibels) noexcept;
    // The compressor's detector input: the sidechain (channels 2 and 3) when the host has
    // enabled that bus and the buffer carries it, otherwise the main input itself.
    [[nodiscard]] DetectorChannels compressorDetector(const juce::AudioBuffer<float>& buffer) const noexcept;

    // The Classic engine, block-wise; each returns the block's largest gain reduction in dB.
    float processClassic(juce::AudioBuffer<float>& buffer, BlockTiming timing) noexcept;
    void classicEq(float* left, float* right, int samples) noexcept;
    float classicCompressor(float* left, float* right, const float* a, const float* b, int samples) noexcept;
    void classicSaturation(float* left, float* right, int samples) noexcept;
    void classicDelay(float* left, float* right, int samples, BlockTiming timing) noexcept;
    void classicReverb(float* left, float* right, int samples) noexcept;
    float classicLimiter(float* left, float* right, int samples) noexcept;
    void classicChorus(float* left, float* right, int samples) noexcept;
    void classicFilter(float* left, float* right, int samples) noexcept;
    void classicBitcrusher(float* left, float* right, int samples) noexcept;
    void classicGate(float* left, float* right, int samples, BlockTiming timing) noexcept;

    // The Studio engine, sample by sample on smoothed values.
    float processStudio(juce::AudioBuffer<float>& buffer, BlockTiming timing) noexcept;
    void studioEq(float* left, float* right, int samples) noexcept;
    float studioCompressor(float* left, float* right, const float* a, const float* b, int samples) noexcept;
    void studioSaturation(float* left, float* right, int samples) noexcept;
    void studioDelay(float* left, float* right, int samples, BlockTiming timing) noexcept;
    void studioReverb(float* left, float* right, int samples) noexcept;
    float studioLimiter(float* left, float* right, int samples) noexcept;
    void studioChorus(float* left, float* right, int samples) noexcept;
    void studioFilter(float* left, float* right, int samples) noexcept;
    void studioBitcrusher(float* left, float* right, int samples) noexcept;
    void studioGate(float* left, float* right, int samples, BlockTiming timing) noexcept;

    void designEq(double low, double mid, double high, double frequency) noexcept;
    [[nodiscard]] float limitSample(float& left, float& right, double ceilingGain,
                                    double releaseCoefficient) noexcept;
    [[nodiscard]] double delayTimeSeconds(double time, double sync, double division,
                                          double tempo) const noexcept;

    enum class Effect
    {
        eq,
        compressor,
        saturation,
        delay,
        reverb,
        limiter,
        chorus,
        filter,
        bitcrusher,
        gate
    };

    std::string effectId;
    Effect effect;
    std::vector<juce::AudioParameterFloat*> parameters;
    int characterIndex = 0;
    double sampleRate = 44'100.0;
    std::array<std::vector<float>, 2> delayLines;
    std::uint64_t writePosition = 0;
    double previousDelaySamples = 0.0;
    double currentDelaySamples = 0.0;
    int delayFadeRemaining = 0;
    float compressorEnvelope = 0.0f;
    float limiterGain = 1.0f;
    std::atomic<float> gainReductionDb { 0.0f };
    double chorusPhase = 0.0;
    double beatPosition = 0.0;
    int countdown = 0;
    std::array<float, 2> heldSample {};
    float gateGain = 1.0f;
    std::array<std::array<BiquadSection, 3>, 2> biquads {};
    // The gains, mid frequency and rate the EQ sections were last designed for (NaN: none yet).
    // Only designEq sets the coefficients of an EQ's sections.
    std::array<double, 5> designedEq { std::numeric_limits<double>::quiet_NaN() };
    std::array<StateVariableFilter, 2> filterSvf {};
    std::array<StateVariableFilter, 2> detectorSvf {};
    std::array<AntiAliasedShaper, 2> shaper {};
    std::array<float, 2> previousInput {};
    juce::Reverb reverb;
    ParameterSmoother smoother;
};

} // namespace quillvane
