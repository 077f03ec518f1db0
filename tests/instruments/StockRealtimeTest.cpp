/*
 * Runs every effect in both engines under allocation and lock probes. It checks that processBlock
 * neither allocates nor locks, that two runs with the same seed produce identical bytes, and that
 * all output is finite. run drives one processor through seeded noise with random parameter moves,
 * and returns its concatenated output along with the probe totals. A second test checks that the
 * delay line carries over when the engine is switched between blocks.
 */
#include "instruments/StockProcessor.h"

#include "StockProcessorTesting.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// The result of one run: left then right for each block in turn, plus the totals from the probes.
struct Run
{
    std::vector<float> output;
    std::size_t allocations = 0;
    std::size_t locks = 0;
};

// 64 stereo blocks of 512 frames of noise; before every block (outside the probes, as a host's
// message thread would) every parameter but `character` moves to a new value.
Run run(const std::string& effect, bool studio)
{
    StockProcessor processor(effect);
    setPlain(processor, "character", studio ? 1.0f : 0.0f);
    processor.prepareToPlay(48'000.0, 512);
    // The fixed seed 11 makes two calls to run draw the same noise and parameter values, which the
    // memcmp comparison depends on.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    Run result;
    for (int block = 0; block < 64; ++block)
    {
        for (auto* parameter : processor.getParameterList())
            if (parameter->paramID != "character")
                parameter->setValueNotifyingHost(unit(random));
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(channel, i, 2.0f * unit(random) - 1.0f);
        {
            // The probes exist only around processBlock, so the parameter changes and buffer
            // filling above are not counted.
            AllocationCounter allocations;
            LockCounter locks;
            processor.processBlock(buffer, midi);
            result.allocations += allocations.allocations();
            // Try-locks are counted together with locks.
            result.locks += locks.locks() + locks.tryLocks();
        }
        for (int channel = 0; channel < 2; ++channel)
            result.output.insert(result.output.end(), buffer.getReadPointer(channel),
                                 buffer.getReadPointer(channel) + 512);
    }
    return result;
}

TEST(StockRealtime, EveryEffectProcessesWithoutAllocatingOrLockingAndRepeatsBitForBit)
{
    for (const auto effect : stockEffectIds)
    {
        for (const bool studio : { false, true })
        {
            const auto first = run(std::string(effect), studio);
            const auto second = run(std::string(effect), studio);
            EXPECT_EQ(first.allocations, 0u) << effect << (studio ? " Studio" : " Classic");
            EXPECT_EQ(first.locks, 0u) << effect << (studio ? " Studio" : " Classic");
            ASSERT_EQ(first.output.size(), second.output.size());
            EXPECT_EQ(
                std::memcmp(first.output.data(), second.output.data(), first.output.size() * sizeof(float)),
                0)
                << effect << (studio ? " Studio" : " Classic");
            for (const float sample : first.output)
                ASSERT_TRUE(std::isfinite(sample)) << effect;
        }
    }
}

TEST(StockRealtime, SwitchingEnginesBetweenBlocksKeepsTheState)
{
    // The delay's line carries on across a switch: an impulse written by the Classic engine
    // comes out of the Studio engine.
    StockProcessor delay("delay");
    setPlain(delay, "character", 0.0f);
    setPlain(delay, "mix", 1.0f);
    setPlain(delay, "feedback", 0.0f);
    delay.prepareToPlay(48'000.0, 512);
    // The delay in samples for the default time is the floor of ms × 0.001 × 48'000; for example,
    // 250 ms would give 12'000.
    const auto delaySamples =
        static_cast<std::size_t>(std::floor(parameterOf(delay, "time").get() * 0.001 * 48'000.0));
    std::vector<float> input(delaySamples + 512, 0.0f);
    input[0] = 1.0f;
    // The first 512 samples carry the impulse while the Classic engine runs, and the switch to
    // Studio falls between the two calls.
    const auto firstPart = processInBlocks(delay, mono({ input.begin(), input.begin() + 512 }));
    setPlain(delay, "character", 1.0f);
    const auto rest = processInBlocks(delay, mono({ input.begin() + 512, input.end() }));
    // rest starts at input sample 512, so the echo due at delaySamples lands at index delaySamples
    // − 512. This needs the default time to give at least 512 samples.
    EXPECT_EQ(rest.left[delaySamples - 512], 1.0f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
