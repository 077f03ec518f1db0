#include "instruments/AISynthProcessor.h"

#include "AISynthTesting.h"
#include "instruments/SoundLabPatches.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// All 64 voices sound (48 held MIDI notes, 16 audition notes), then 64 blocks each bring
// notes, controllers, the pitch wheel, an audition change and, between blocks, a small step of
// every parameter but the mode.
TEST(SoundLabRealtime, FullVoicePoolRendersWithoutAllocatingOrLocking)
{
    SoundLab lab;
    auto& processor = lab.processor;
    setSoundLabValue(processor, "mono", 0.0f);
    setSoundLabValue(processor, "release", 8.0f);
    std::vector<SynthEvent> fill;
    for (int i = 0; i < 48; ++i)
        fill.push_back(on(i, 30 + i, 1 + i % 16));
    for (int note = 90; note < 106; ++note)
        processor.setAuditionNote(note, true);
    lab.render(512, fill);
    ASSERT_EQ(lab.sounding(), 64);

    std::mt19937 random(11);
    std::uniform_real_distribution<float> step(-0.02f, 0.02f);
    juce::AudioBuffer<float> buffer(2, 512);
    std::size_t allocations = 0;
    std::size_t locks = 0;
    for (int block = 0; block < 64; ++block)
    {
        const auto& parameters = processor.soundEngine().parameters();
        for (std::size_t i = 1; i < parameters.size(); ++i)
        {
            juce::AudioProcessorParameter& host = *parameters[i];
            host.setValueNotifyingHost(std::clamp(host.getValue() + step(random), 0.0f, 1.0f));
        }
        processor.setAuditionNote(90 + block % 16, block % 2 == 0);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 30 + block % 48, static_cast<juce::uint8>(90)), 17);
        midi.addEvent(juce::MidiMessage::noteOff(2, 31 + block % 48), 200);
        midi.addEvent(juce::MidiMessage::controllerEvent(3, 64, block % 2 == 0 ? 127 : 0), 250);
        midi.addEvent(juce::MidiMessage::controllerEvent(16, 7, 100 - block), 300);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + 100 * block), 400);
        midi.addEvent(juce::MidiMessage::channelPressureChange(1, 30), 450);
        {
            AllocationCounter allocationCounter;
            LockCounter lockCounter;
            processor.processBlock(buffer, midi);
            allocations += allocationCounter.allocations();
            locks += lockCounter.locks() + lockCounter.tryLocks();
        }
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.0f);
}

// A message thread applies the factory patches in a loop (yielding between patches, as a user's
// clicks leave time between them) while the audio thread renders: after every block the
// engine's targets are the values of exactly one whole patch.
TEST(SoundLabRealtime, BlocksNeverSeeAHalfAppliedPatch)
{
    SoundLab lab;
    auto& processor = lab.processor;
    std::array<std::array<double, soundLabParameterCount>, 8> wholes {};
    for (int index = 0; index < 8; ++index)
    {
        processor.applyPatch(makeSoundLabFactoryPatch(index));
        const auto values = soundLabValues(processor);
        std::copy(values.begin(), values.end(), wholes[static_cast<std::size_t>(index)].begin());
    }

    std::atomic<bool> stop { false };
    std::atomic<int> applied { 0 };
    std::thread message(
        [&]
        {
            for (int index = 0; !stop.load(); index = (index + 1) % 8)
            {
                processor.applyPatch(makeSoundLabFactoryPatch(index));
                applied.fetch_add(1);
                std::this_thread::yield();
            }
        });

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    int mixed = 0;
    std::array<int, 8> seen {};
    const auto distinct = [&seen]
    { return std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0; }); };
    // The blocks go on until the message thread has applied enough patches and every patch has
    // been heard whole: at most twenty million blocks, however little time a loaded machine
    // gives the message thread.
    for (int block = 0; block < 20'000'000 && (block < 2'000 || applied.load() < 200 || distinct() < 8);
         ++block)
    {
        processor.processBlock(buffer, midi);
        const auto& targets = processor.soundEngine().targetValues();
        const auto match = std::find(wholes.begin(), wholes.end(), targets);
        if (match == wholes.end())
            ++mixed;
        else
            ++seen[static_cast<std::size_t>(match - wholes.begin())];
    }
    stop.store(true);
    message.join();

    EXPECT_EQ(mixed, 0);
    EXPECT_GE(applied.load(), 200);
    EXPECT_EQ(distinct(), 8);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
