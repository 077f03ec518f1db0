/*
 * Tests the loudness meter's rate rules, how it refuses blocks, its calibration, its publishing
 * schedule, how it resets and its real-time behaviour. open and reset accept only integer rates
 * from 8 to 192 kHz, and feed takes a stereo block. measures() returns the last published
 * snapshot: a frame count and the momentary, short-term and integrated values. A new snapshot
 * appears after each full tenth of a second of fed audio.
 */
#include "engine/LoudnessMeter.h"

#include "support/AllocationProbe.h"
#include "support/LockProbe.h"
#include "support/MallocProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Refusals are compared with this text character for character.
const std::string rateMessage = "Loudness requires an integer sample rate from8–192kHz.";

// EBU Tech 3341 case 1: a 1 kHz sine at -23 dBFS in both channels reads -23 LUFS.
std::vector<float> sine(double rate, std::size_t frames, double dbfs = -23.0)
{
    // Amplitude is 10^(dbfs / 20); for −23 dBFS that is about 0.0708. The same samples feed both
    // channels.
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate));
    return samples;
}

TEST(LoudnessMeterTest, OpensOnlyAtWholeRatesFrom8To192kHzAndKeepsItsRateOtherwise)
{
    auto meter = LoudnessMeter::create();
    EXPECT_FALSE(meter->isOpen());
    // The refused rates are fractional, below 8000, above 192000, NaN and infinity. Each throws
    // invalid_argument and leaves the meter closed.
    for (const double rate :
         { 44100.5, 7999.0, 192001.0, std::nan(""), std::numeric_limits<double>::infinity() })
    {
        try
        {
            meter->open(rate);
            ADD_FAILURE() << "opened at " << rate;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_EQ(error.what(), rateMessage);
        }
        EXPECT_FALSE(meter->isOpen());
    }
    // sampleRate() reports the accepted rate as an integer.
    meter->open(44100.0);
    EXPECT_EQ(meter->sampleRate(), 44100);
    // A reset with a bad rate throws but keeps the meter open at its old rate. A good reset
    // changes the rate, and open works on a meter that is already open.
    EXPECT_THROW(meter->reset(48000.5), std::invalid_argument);
    EXPECT_TRUE(meter->isOpen());
    EXPECT_EQ(meter->sampleRate(), 44100);
    meter->reset(8000.0);
    EXPECT_EQ(meter->sampleRate(), 8000);
    meter->open(192000.0);
    EXPECT_EQ(meter->sampleRate(), 192000);
}

TEST(LoudnessMeterTest, RefusesWholeBlocksThatCannotBeMeasured)
{
    auto meter = LoudnessMeter::create();
    std::vector<float> left(9600, 0.25f);
    std::vector<float> right(9600, 0.25f);
    // Feeding before open returns false.
    EXPECT_FALSE(meter->feed(left.data(), right.data(), left.size())) << "never opened";
    meter->open(48000.0);
    // An empty block with null pointers is accepted. A non-empty block with either channel null is
    // refused.
    EXPECT_TRUE(meter->feed(nullptr, nullptr, 0));
    EXPECT_FALSE(meter->feed(left.data(), nullptr, 16));
    EXPECT_FALSE(meter->feed(nullptr, right.data(), 16));

    // One non-finite sample at the very end refuses the whole block. The frame count stays 0, so
    // none of the block's earlier samples were counted.
    right.back() = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(meter->feed(left.data(), right.data(), right.size()));
    right.back() = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(meter->feed(left.data(), right.data(), right.size()));
    EXPECT_EQ(meter->measures().frames, 0U) << "a refused block measures nothing";

    right.back() = 1.5f; // level is not checked, only finiteness
    EXPECT_TRUE(meter->feed(left.data(), right.data(), right.size()));
    // 9600 frames is two publication periods at 48 kHz.
    EXPECT_EQ(meter->measures().frames, 9600U);
}

TEST(LoudnessMeterTest, ReadsTheReferenceSineAtMinus23Lufs)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        auto meter = LoudnessMeter::create();
        meter->open(rate);
        // Twenty seconds are fed in 512-frame blocks. At 44.1 kHz, 882,000 frames leave a last
        // block of 336 frames; at 48 kHz, 960,000 frames divide evenly.
        const auto signal = sine(rate, static_cast<std::size_t>(20 * rate));
        for (std::size_t done = 0; done < signal.size(); done += 512)
        {
            const std::size_t count = std::min<std::size_t>(512, signal.size() - done);
            ASSERT_TRUE(meter->feed(signal.data() + done, signal.data() + done, count));
        }
        const auto measures = meter->measures();
        EXPECT_NEAR(measures.integrated, -23.0, 0.1) << rate;
        EXPECT_NEAR(measures.momentary, -23.0, 0.1) << rate;
        EXPECT_NEAR(measures.shortTerm, -23.0, 0.1) << rate;
    }
}

TEST(LoudnessMeterTest, PublishesAfterEveryFullTenthOfASecondWhateverTheBlockSize)
{
    // period is the rate divided by ten, in frames.
    struct Case
    {
        double rate;
        std::uint64_t period;
    };
    for (const Case& c : { Case { 48000.0, 4800 }, Case { 44100.0, 4410 }, Case { 8000.0, 800 } })
    {
        auto meter = LoudnessMeter::create();
        meter->open(c.rate);
        const auto signal = sine(c.rate, 3 * c.period);
        // period − 1 frames publish nothing, and one more frame reaches the first boundary. Then 2
        // × period + 7 frames cross two more boundaries; at 48 kHz the total is 14,407 frames but
        // 14,400 are shown, since the 7 extra frames wait for the next boundary.
        EXPECT_TRUE(meter->feed(signal.data(), signal.data(), c.period - 1));
        EXPECT_EQ(meter->measures().frames, 0U);
        EXPECT_TRUE(meter->feed(signal.data(), signal.data(), 1));
        EXPECT_EQ(meter->measures().frames, c.period);
        // A block crossing two boundaries publishes at each; the last one stays visible.
        EXPECT_TRUE(meter->feed(signal.data(), signal.data(), 2 * c.period + 7));
        EXPECT_EQ(meter->measures().frames, 3 * c.period);
    }
}

TEST(LoudnessMeterTest, ReopeningStartsANewMeasurement)
{
    auto meter = LoudnessMeter::create();
    meter->open(48000.0);
    // One second at −10 dBFS is fed and the meter reopened, so the frame count returns to 0. The
    // 5-second reference that follows then reads −23 with no trace of the loud second.
    const auto loud = sine(48000.0, 48000, -10.0);
    ASSERT_TRUE(meter->feed(loud.data(), loud.data(), loud.size()));
    meter->open(48000.0);
    EXPECT_EQ(meter->measures().frames, 0U);
    const auto reference = sine(48000.0, 48000 * 5);
    ASSERT_TRUE(meter->feed(reference.data(), reference.data(), reference.size()));
    EXPECT_NEAR(meter->measures().integrated, -23.0, 0.1);
}

TEST(LoudnessMeterTest, FeedingAllocatesNothingAndTakesNoLock)
{
    auto meter = LoudnessMeter::create();
    meter->open(48000.0);
    const auto signal = sine(48000.0, 48000 * 10);
    // Heap calls through malloc, heap calls through new and lock calls are each counted while the
    // blocks are fed and while measures() is read.
    tests::MallocCounter cAllocations;
    tests::AllocationCounter allocations;
    tests::LockCounter locks;
    // done + 512 <= size feeds only full blocks: 937 of them, with the trailing 256 frames of the
    // 480,000 left unfed.
    for (std::size_t done = 0; done + 512 <= signal.size(); done += 512)
        ASSERT_TRUE(meter->feed(signal.data() + done, signal.data() + done, 512));
    const auto measures = meter->measures();
    EXPECT_EQ(cAllocations.allocations(), 0U);
    EXPECT_EQ(allocations.allocations(), 0U);
    EXPECT_EQ(locks.locks(), 0U);
    EXPECT_GT(measures.frames, 0U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
