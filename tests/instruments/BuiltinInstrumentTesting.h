#pragma once

#include "instruments/BuiltinInstrumentProcessor.h"

#include "InstrumentRenderTesting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::tests
{

inline juce::AudioParameterFloat& parameterOf(const BuiltinInstrumentProcessor& processor,
                                              std::string_view id)
{
    for (auto* parameter : processor.getParameterList())
        if (parameter->paramID.toStdString() == id)
            return *parameter;
    throw std::logic_error("no parameter " + std::string(id));
}

// Sets a parameter's plain value the way a host or the editor does.
inline void setPlain(BuiltinInstrumentProcessor& processor, std::string_view id, float value)
{
    auto& parameter = parameterOf(processor, id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

// A processor prepared at `rate` with the given Sound engine, rendered in blocks.
class Instrument
{
public:
    explicit Instrument(const std::string& id, bool studio = true, double rate = 48'000.0,
                        int maximumBlock = 512)
        : processor(id)
    {
        setPlain(processor, "character", studio ? 1.0f : 0.0f);
        processor.prepareToPlay(rate, maximumBlock);
    }

    // Renders `samples` frames in blocks of at most `blockSize`; the events' positions count
    // from the start of this call.
    Stereo render(int samples, const std::vector<Event>& events = {}, int blockSize = 512)
    {
        return renderInBlocks(processor, samples, events, blockSize);
    }

    [[nodiscard]] int activeVoices() const
    {
        int count = 0;
        for (int i = 0; i < BuiltinInstrumentProcessor::voiceCount; ++i)
            count += processor.voice(i).stage != 0 ? 1 : 0;
        return count;
    }

    BuiltinInstrumentProcessor processor;
};

inline bool silent(const std::vector<float>& samples, std::size_t from = 0)
{
    return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(),
                       [](float sample) { return sample == 0.0f; });
}

} // namespace quillvane::tests
