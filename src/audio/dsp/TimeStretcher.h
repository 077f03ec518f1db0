#pragma once

#include "audio/dsp/ShortTimeFourier.h"
#include "audio/dsp/StretcherAdapters.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace quillvane
{

// Pitch-preserving time and pitch stretcher: a phase vocoder over the half-bin short-time
// spectrum. Each process call consumes inputFrames and produces outputFrames (the stretch of
// the call is their ratio). Every h output frames a block analyses the newest input, moves
// spectral peaks to their new frequency when the pitch changes, predicts each output bin's
// magnitude from the input and its phase from its own previous output and its neighbours in
// frequency, and overlap-adds the result. The latencies (B/2 each with B = 4h) are what every
// caller aligns its output by; primeOutput folds the pre-roll back so output starts with the
// sound of source frame 0.
//
// Output is bit-identical for equal input, settings and seed: the only random draws come
// from the instance's own MT19937, and only when a block stretches by more than twice.
//
// configure allocates. reset, seek, primeOutput and process allocate nothing, take no lock
// and throw nothing of their own (audio thread safe as long as the input does not read a
// disk); exceptions of the input adapter pass through.
class TimeStretcher
{
public:
    using Complex = std::complex<float>;

    struct SpectrumBand
    {
        Complex input;
        Complex previousInput;
        Complex output;
        float inputEnergy = 0.0f;
    };

    struct BandPrediction
    {
        float energy = 0.0f;
        Complex input;
    };

    struct MapPoint
    {
        float inputBin = 0.0f;
        float frequencyGradient = 0.0f;
    };

    struct SpectralPeak
    {
        float inputBin = 0.0f;
        float outputBin = 0.0f;
    };

    explicit TimeStretcher(unsigned seed = 0);

    // Settings, read at every block; assign them after configure.
    float frequencyMultiplier = 1.0f;         // pitch factor of spectral peaks below tonalityLimit
    float tonalityLimit = 0.5f;               // cycles per sample
    std::function<float(float)> frequencyMap; // input to output frequency, cycles per sample
    bool formantCompensation = false;
    float formantMultiplier = 1.0f;
    float formantSourceScale = 1.0f;
    float formantBaseFrequency = 0.0f; // cycles per sample; 0 or less: estimated

    // Sizes every buffer for `channels` channels, block B and interval h (callers keep
    // B >= 64 and h >= 16).
    void configure(int channels, int blockFrames, int intervalFrames);

    // Clears the signal state; configuration, settings and the predictions stay.
    void reset() noexcept;

    // Loads the input frames before `inputFrames` as analysis history; the next process
    // call's frame 0 is the source's frame inputFrames, and its first block takes the time
    // factor playbackRate gives.
    template <typename Input>
    void seek(Input&& input, int inputFrames, float playbackRate);

    // Resets, consumes source frames 0 .. inputFrames - 1 as history and as the input of a
    // pre-roll whose output is folded back, so the next process call's output begins with
    // the sound of source frame 0 and its input begins at source frame inputFrames.
    template <typename Input>
    void primeOutput(Input&& input, int inputFrames);

    template <typename Input, typename Output>
    void process(Input&& input, int inputFrames, Output&& output, int outputFrames);

    [[nodiscard]] int inputLatencyFrames() const noexcept { return blockSize - spectrum.analysisPeak(); }
    [[nodiscard]] int outputLatencyFrames() const noexcept { return spectrum.synthesisPeak(); }

    [[nodiscard]] int channelCount() const noexcept { return channels; }
    [[nodiscard]] int blockFrames() const noexcept { return blockSize; }
    [[nodiscard]] int intervalFrames() const noexcept { return interval; }
    [[nodiscard]] int bandCount() const noexcept { return bands; }

    // The input frame of the previous block, relative to the next process call's input.
    [[nodiscard]] std::int64_t previousBlockInputOffset() const noexcept { return previousInputOffset; }

private:
    template <typename Input>
    void copyInput(Input& input, std::int64_t upTo, std::int64_t& copiedInput);

    void clearBlockState() noexcept;
    void clearBands() noexcept;
    void planBlock(std::int64_t inputInterval) noexcept;
    void runBlockStep(int step) noexcept;
    void copySpectraTo(Complex SpectrumBand::*field) noexcept;
    void copyOutputToSpectra() noexcept;

    // The spectrum steps of a block (StretcherFrequencySteps.cpp).
    [[nodiscard]] int spectrumStepCount() const noexcept;
    void runSpectrumStep(int step) noexcept;
    void rotatePrevious(int channel) noexcept;
    void measureEnergy() noexcept;
    void smoothEnergy() noexcept;
    void findPeaks() noexcept;
    void buildOutputMap() noexcept;
    void sumFormantEnvelope() noexcept;
    void smoothFormantEnvelope() noexcept;
    void applyFormants() noexcept;
    void estimateFundamental() noexcept;
    void predict(int channel) noexcept;
    void predictPhases(int part) noexcept;
    [[nodiscard]] float mapFrequency(float frequency) const;
    [[nodiscard]] float drawOffset(float g) noexcept;

    [[nodiscard]] SpectrumBand* bandRow(int channel) noexcept
    {
        return spectrumBands.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(bands);
    }
    [[nodiscard]] BandPrediction* predictionRow(int channel) noexcept
    {
        return predictions.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(bands);
    }

    ShortTimeSpectrum spectrum;
    int channels = 0;
    int blockSize = 0;
    int interval = 0;
    int bands = 0;
    int fftSize = 0;

    std::vector<SpectrumBand> spectrumBands;
    std::vector<BandPrediction> predictions;
    std::vector<MapPoint> outputMap;
    std::vector<float> energy;
    std::vector<float> smoothedEnergy;
    float smootherValue = 0.0f;
    std::vector<SpectralPeak> peaks;
    std::vector<float> formantEnvelope;
    float frequencyEstimate = 0.0f;
    float estimateWeighted = 0.0f;
    float estimateWeight = 0.0f;
    std::mt19937 generator;

    std::uint64_t framesSinceBlock = std::numeric_limits<std::uint64_t>::max();
    int stepCount = 0;
    int stepsDone = 0;
    bool newSpectrum = false;
    bool frequenciesMapped = false;
    bool reanalysePrevious = false;
    bool formantsActive = false;
    float timeFactor = 1.0f;

    std::int64_t silentFrames = 0;
    bool silenceFirst = true;
    bool seekPending = false;
    float seekTimeFactor = 1.0f;
    std::int64_t previousInputOffset = -1;

    std::vector<float> inputScratch; // B + h
    std::vector<float> preRoll;      // outputLatencyFrames x channels
};

template <typename Input>
void TimeStretcher::copyInput(Input& input, std::int64_t upTo, std::int64_t& copiedInput)
{
    const std::int64_t count = std::min<std::int64_t>(upTo - copiedInput, interval + blockSize);
    if (count > 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            for (std::int64_t i = 0; i < count; ++i)
                inputScratch[static_cast<std::size_t>(i)] = input.sample(c, upTo - count + i);
            spectrum.writeInput(c, 0, static_cast<int>(count), inputScratch.data());
        }
        spectrum.advanceInput(static_cast<int>(count));
    }
    copiedInput = upTo;
}

template <typename Input>
void TimeStretcher::seek(Input&& input, int inputFrames, float playbackRate)
{
    const int history = blockSize + interval;
    std::fill(inputScratch.begin(), inputScratch.end(), 0.0f);
    const int start = std::max(inputFrames - history, 0);
    const int pad = history + start - inputFrames;
    double squares = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        for (int frame = start; frame < inputFrames; ++frame)
        {
            const float value = input.sample(c, frame);
            inputScratch[static_cast<std::size_t>(pad + frame - start)] = value;
            squares += static_cast<double>(value) * value;
        }
        spectrum.writeInput(c, 0, history, inputScratch.data());
    }
    spectrum.advanceInput(history);
    if (squares >= 1e-15)
    {
        silentFrames = 0;
        silenceFirst = true;
    }
    seekPending = true;
    seekTimeFactor = static_cast<float>(interval) * playbackRate > 1.0f ? 1.0f / playbackRate
                                                                        : static_cast<float>(interval);
}

template <typename Input>
void TimeStretcher::primeOutput(Input&& input, int inputFrames)
{
    reset();
    const int latency = outputLatencyFrames();
    const int surplus = std::max(inputFrames - inputLatencyFrames(), 0);
    const float rate = static_cast<float>(surplus) / static_cast<float>(latency);
    seek(input, inputFrames - surplus, rate);
    OffsetInput shifted { input, static_cast<std::int64_t>(inputFrames - surplus) };
    process(shifted, surplus, PlanarOutput { preRoll.data(), static_cast<std::size_t>(latency) }, latency);
    // What the pre-roll produced belongs before source frame 0: it is folded back onto the
    // start of the pending output, mirrored in time and turned in sign.
    for (int c = 0; c < channels; ++c)
    {
        float* samples = preRoll.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(latency);
        std::reverse(samples, samples + latency);
        for (int i = 0; i < latency; ++i)
            samples[i] = -samples[i];
        spectrum.addOutput(c, 0, latency, samples);
    }
}

template <typename Input, typename Output>
void TimeStretcher::process(Input&& input, int inputFrames, Output&& output, int outputFrames)
{
    double squares = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < inputFrames; ++i)
        {
            const float value = input.sample(c, i);
            squares += static_cast<double>(value) * value;
        }

    std::int64_t copiedInput = 0;
    if (squares < 1e-15)
    {
        if (silentFrames >= 2 * static_cast<std::int64_t>(blockSize))
        {
            if (silenceFirst)
            {
                silenceFirst = false;
                clearBlockState();
                clearBands();
            }
            for (int j = 0; j < outputFrames; ++j)
                for (int c = 0; c < channels; ++c)
                    output.write(c, j, inputFrames > 0 ? input.sample(c, j % inputFrames) : 0.0f);
            copyInput(input, inputFrames, copiedInput);
            return;
        }
        silentFrames += std::max(inputFrames, 0);
    }
    else
    {
        silentFrames = 0;
        silenceFirst = true;
    }

    for (int j = 0; j < outputFrames; ++j)
    {
        if (framesSinceBlock >= static_cast<std::uint64_t>(interval))
        {
            framesSinceBlock = 0;
            stepCount = 0;
            stepsDone = 0;
            const float position =
                static_cast<float>(j) * static_cast<float>(inputFrames) / static_cast<float>(outputFrames);
            const auto inputOffset = static_cast<std::int64_t>(std::round(position));
            const std::int64_t inputInterval = inputOffset - previousInputOffset;
            previousInputOffset = inputOffset;
            copyInput(input, inputOffset, copiedInput);
            planBlock(inputInterval);
        }
        while (stepsDone < stepCount)
            runBlockStep(stepsDone++);
        ++framesSinceBlock;
        for (int c = 0; c < channels; ++c)
        {
            float value = 0.0f;
            spectrum.readOutput(c, 0, 1, &value);
            output.write(c, j, value);
        }
        spectrum.advanceOutput(1);
    }
    copyInput(input, inputFrames, copiedInput);
    previousInputOffset -= inputFrames;
}

} // namespace quillvane
