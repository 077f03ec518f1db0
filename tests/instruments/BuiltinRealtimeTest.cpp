/*
 * Renders each built-in instrument on both engines with every voice busy and the parameters
 * moving, and checks four things. processBlock must neither allocate nor take or try a lock. Two
 * identical runs must give bit-identical output. Every sample must be finite. The output must not
 * be silent throughout. The run helper plays one whole session and returns a Run record, and the
 * test calls it twice per instrument and engine and compares the two records.
 */
#include "instruments/BuiltinInstrumentProcessor.h"

#include "BuiltinInstrumentTesting.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Totals from one session: the voices sounding after the fill, every kept sample in render order,
// and the allocation and lock counts summed over the probed processBlock calls only.
struct Run
{
    int voicesAtStart = 0;
    std::vector<float> output;
    std::size_t allocations = 0;
    std::size_t locks = 0;
};

// Fills all 64 voices (48 on channel 1, 16 on channel 16), then renders 64 blocks of 512
// frames, each with notes, a controller and the pitch wheel inside it. Before every block
// (outside the probes, as a host's message thread would) every parameter but `character`
// takes a small step.
Run run(const std::string& id, bool studio)
{
    Instrument instrument(id, studio);
    auto& processor = instrument.processor;
    const bool drums = id == "drumsynth";
    if (drums)
    {
        for (int pad = 0; pad < 16; ++pad)
        {
            setPlain(processor, "pad" + std::to_string(pad) + ".decay", 4.0f);
            setPlain(processor, "pad" + std::to_string(pad) + ".choke", 0.0f);
        }
    }
    // Drum notes cycle through 36..51, one per pad, so i = 17 gives 37. Other instruments get 30 +
    // i, so channel 1 spans 30..77 and channel 16 repeats 30..45.
    const auto note = [drums](int i) { return drums ? 36 + i % 16 : 30 + i; };
    std::vector<Event> fill;
    for (int i = 0; i < 48; ++i)
        fill.push_back(noteOn(i, note(i)));
    for (int i = 0; i < 16; ++i)
        fill.push_back(noteOn(48 + i, note(i), 16));
    // A single 512-frame render starts all 64 notes, and voicesAtStart is read only after it.
    instrument.render(512, fill);

    Run result;
    result.voicesAtStart = instrument.activeVoices();
    // The fixed seed 5 makes the parameter walk identical in both runs, which the bit-for-bit
    // comparison depends on.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> step(-0.02f, 0.02f);
    juce::AudioBuffer<float> buffer(2, 512);
    for (int block = 0; block < 64; ++block)
    {
        for (auto* parameter : processor.getParameterList())
        {
            // The studio-engine tests set character to 0 and 1 to switch engines, so the walk
            // leaves it alone and each run stays on the engine it was built with.
            if (parameter->paramID == "character")
                continue;
            juce::AudioProcessorParameter& host = *parameter;
            // Each step moves the normalised value by up to ±0.02 and clamps it to [0, 1].
            host.setValueNotifyingHost(std::clamp(host.getValue() + step(random), 0.0f, 1.0f));
        }
        juce::MidiBuffer midi;
        // All five events fall inside the block, at 17, 200, 300, 400 and 511. Block 3, for
        // example, plays note(3) and releases note(10). Volume on channel 16 falls from 100 to 37
        // across the 64 blocks, and the wheel rises from centre 8192 by 100 per block to 14492.
        midi.addEvent(juce::MidiMessage::noteOn(1, note(block % 48), static_cast<juce::uint8>(90)), 17);
        midi.addEvent(juce::MidiMessage::noteOff(1, note((block + 7) % 48)), 200);
        midi.addEvent(juce::MidiMessage::controllerEvent(16, 7, 100 - block), 300);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + 100 * block), 400);
        midi.addEvent(juce::MidiMessage::noteOn(16, note(block % 16), static_cast<juce::uint8>(60)), 511);
        {
            // The probes live only around processBlock, so the parameter walk and the copying of
            // the output are not counted. Try-locks count the same as locks.
            AllocationCounter allocations;
            LockCounter locks;
            processor.processBlock(buffer, midi);
            result.allocations += allocations.allocations();
            result.locks += locks.locks() + locks.tryLocks();
        }
        for (int channel = 0; channel < 2; ++channel)
            result.output.insert(result.output.end(), buffer.getReadPointer(channel),
                                 buffer.getReadPointer(channel) + 512);
        // For drums each pad's own output is appended too, so those 16 extra buffers are compared
        // as well.
        if (drums)
            for (int pad = 0; pad < 16; ++pad)
                result.output.insert(result.output.end(), processor.padOutput(pad, 0),
                                     processor.padOutput(pad, 0) + 512);
    }
    return result;
}

TEST(BuiltinRealtime, FullPoolsRenderWithoutAllocatingOrLockingAndRepeatBitForBit)
{
    for (const std::string id : { "polysynth", "fmkeys", "drumsynth" })
    {
        for (const bool studio : { false, true })
        {
            const std::string where = id + (studio ? " Studio" : " Classic");
            const auto first = run(id, studio);
            const auto second = run(id, studio);
            EXPECT_EQ(first.voicesAtStart, 64) << where;
            EXPECT_EQ(first.allocations, 0u) << where;
            EXPECT_EQ(first.locks, 0u) << where;
            ASSERT_EQ(first.output.size(), second.output.size());
            // memcmp compares raw float bits, so even 0.0 against -0.0 counts as a difference.
            EXPECT_EQ(
                std::memcmp(first.output.data(), second.output.data(), first.output.size() * sizeof(float)),
                0)
                << where;
            EXPECT_TRUE(std::all_of(first.output.begin(), first.output.end(),
                                    [](float sample) { return std::isfinite(sample); }))
                << where;
            // A positive maximum rules out a run that is silent from start to end.
            EXPECT_GT(*std::max_element(first.output.begin(), first.output.end()), 0.0f) << where;
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
