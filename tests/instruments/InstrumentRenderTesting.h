#pragma once

#include "StereoOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quillvane::tests
{

// A MIDI message at a sample position counted from the start of a render call.
struct Event
{
    int sample;
    juce::MidiMessage message;
};

inline Event noteOn(int sample, int note, int channel = 1, int velocity = 100)
{
    return { sample, juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity)) };
}

inline Event noteOff(int sample, int note, int channel = 1)
{
    return { sample, juce::MidiMessage::noteOff(channel, note) };
}

inline Event controller(int sample, int number, int value, int channel = 1)
{
    return { sample, juce::MidiMessage::controllerEvent(channel, number, value) };
}

// Renders `samples` frames of a prepared instrument in blocks of at most `blockSize`, each
// block getting the events that fall inside it; the events' positions count from the start
// of this call.
template <typename Processor>
Stereo renderInBlocks(Processor& processor, int samples, const std::vector<Event>& events, int blockSize)
{
    Stereo out { std::vector<float>(static_cast<std::size_t>(samples)),
                 std::vector<float>(static_cast<std::size_t>(samples)) };
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int start = 0; start < samples; start += blockSize)
    {
        const int count = std::min(blockSize, samples - start);
        buffer.setSize(2, count, false, false, true);
        juce::MidiBuffer midi;
        for (const auto& event : events)
            if (event.sample >= start && event.sample < start + count)
                midi.addEvent(event.message, event.sample - start);
        processor.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), count, out.left.begin() + start);
        std::copy_n(buffer.getReadPointer(1), count, out.right.begin() + start);
    }
    return out;
}

} // namespace quillvane::tests
