/*
 * Shared helpers for the StockProcessor tests: the effect ids, lookup of float parameters by id,
 * setting them as a host would, switching to the Classic engine, block-wise processing of a
 * two-channel signal held in vectors, and a play head with a fixed tempo. Parameters are set
 * through setValueNotifyingHost, using a value normalised by the parameter's own range.
 */
#pragma once

#include "instruments/StockProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::tests
{

// These are the ten ids the constructor accepts in these tests, in the same order; loops over this
// list cover every effect.
inline constexpr std::array<std::string_view, 10> stockEffectIds {
    "eq", "compressor", "saturation", "delay", "reverb", "limiter", "chorus", "filter", "bitcrusher", "gate"
};

// A linear search by paramID that returns the first match. It throws std::logic_error when no
// parameter matches, so a misspelled id fails the test loudly.
inline juce::AudioParameterFloat& parameterOf(const StockProcessor& processor, std::string_view id)
{
    for (auto* parameter : processor.getParameterList())
        if (parameter->paramID.toStdString() == id)
            return *parameter;
    throw std::logic_error("no parameter " + std::string(id));
}

// Sets a parameter's plain value the way a host or the editor does.
inline void setPlain(StockProcessor& processor, std::string_view id, float value)
{
    auto& parameter = parameterOf(processor, id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

inline void useClassic(StockProcessor& processor)
{
    // character 0 selects the Classic engine; the processor's default of 1 is Studio.
    setPlain(processor, "character", 0.0f);
}

// A stereo buffer whose channels both hold `left`/`right`, processed in blocks of `blockSize`.
struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;
};

// Wraps slices of the vectors in AudioBuffers that refer to their memory, so processing writes
// straight back into signal. The last block is shorter when the length is not a multiple of
// blockSize: 1'000 samples give blocks of 512 and 488. right must be at least as long as left.
inline StereoSignal processInBlocks(StockProcessor& processor, StereoSignal signal, int blockSize = 512)
{
    juce::MidiBuffer midi;
    const int total = static_cast<int>(signal.left.size());
    for (int start = 0; start < total; start += blockSize)
    {
        const int count = std::min(blockSize, total - start);
        float* channels[2] { signal.left.data() + start, signal.right.data() + start };
        juce::AudioBuffer<float> buffer(channels, 2, count);
        processor.processBlock(buffer, midi);
    }
    return signal;
}

inline StereoSignal mono(std::vector<float> samples)
{
    // Copies the same samples into both channels.
    return { samples, samples };
}

// A play head that reports a fixed tempo and, when given, a musical position.
class FixedPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedPlayHead(double tempo, std::optional<double> position = std::nullopt)
        : bpm(tempo)
        , quarters(position)
    {
    }

    // The tempo is always set; the ppq position is set only when one was given.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        if (quarters)
            info.setPpqPosition(*quarters);
        return info;
    }

private:
    double bpm;
    std::optional<double> quarters;
};

} // namespace quillvane::tests
