#pragma once

#include "instruments/AISynthProcessor.h"

#include "InstrumentRenderTesting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::tests
{

inline juce::AudioParameterFloat& soundLabParameter(const AISynthProcessor& processor, std::string_view id)
{
    for (auto* parameter : processor.soundEngine().parameters())
        if (parameter->paramID.toStdString() == id)
            return *parameter;
    throw std::logic_error("no parameter " + std::string(id));
}

// Sets a parameter's plain value the way a host or the editor does.
inline void setSoundLabValue(AISynthProcessor& processor, std::string_view id, float value)
{
    auto& parameter = soundLabParameter(processor, id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

inline std::vector<float> soundLabValues(const AISynthProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.soundEngine().parameters())
        values.push_back(parameter->get());
    return values;
}

using SynthEvent = Event;
using SynthOutput = Stereo;

inline SynthEvent on(int sample, int note, int channel = 1, int velocity = 100)
{
    return noteOn(sample, note, channel, velocity);
}

inline SynthEvent off(int sample, int note, int channel = 1)
{
    return noteOff(sample, note, channel);
}

inline SynthEvent cc(int sample, int number, int value, int channel = 1)
{
    return controller(sample, number, value, channel);
}

// A Vuzuz Odi prepared at 48 kHz with 512-sample blocks, rendered block by block.
class SoundLab
{
public:
    explicit SoundLab(double rate = 48'000.0, int maximumBlock = 512)
    {
        processor.prepareToPlay(rate, maximumBlock);
    }

    // Renders `samples` frames in blocks of at most `blockSize`; the events' positions count
    // from the start of this call.
    SynthOutput render(int samples, const std::vector<SynthEvent>& events = {}, int blockSize = 512)
    {
        return renderInBlocks(processor, samples, events, blockSize);
    }

    [[nodiscard]] const SoundLabVoice& voice(int index) const { return processor.soundEngine().voice(index); }

    // Indexes of the voices playing `note`, in pool order.
    [[nodiscard]] std::vector<int> voicesOf(int note) const
    {
        std::vector<int> found;
        for (int i = 0; i < SoundLabEngine::voiceCount; ++i)
            if (voice(i).note == note)
                found.push_back(i);
        return found;
    }

    [[nodiscard]] int sounding(int firstVoice = 0, int endVoice = SoundLabEngine::voiceCount) const
    {
        int count = 0;
        for (int i = firstVoice; i < endVoice; ++i)
            count += voice(i).note != -1 ? 1 : 0;
        return count;
    }

    AISynthProcessor processor;
};

inline bool allZero(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float sample) { return sample == 0.0f; });
}

} // namespace quillvane::tests
