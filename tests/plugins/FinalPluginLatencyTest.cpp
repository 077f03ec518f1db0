/*
 * Tests finalPluginLatency, which reads a processor's latency in samples and refuses it when it is
 * negative or longer than ten seconds at the given render rate. Before it asks the plug-in, it
 * checks that it is running on the message thread and that the rate is usable. For that reason the
 * fixture keeps JUCE's GUI initialiser alive for each test. The last test compares a built-in
 * processor with a hosted VST3 instance to show where each answer comes from.
 */
#include "plugins/FinalPluginLatency.h"

#include "PluginTestSupport.h"
#include "ScannedFixture.h"
#include "TestProcessors.h"
#include "instruments/BuiltinProcessorCreation.h"
#include "instruments/BuiltinSoundStates.h"
#include "plugins/ChannelStrip.h"
#include "plugins/PluginHost.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Shared by the ten-second cases and by the VST3 case at 25 Hz.
const std::string tooLong = "A plug-in reports invalid latency or exceeds ten seconds.";

// A stereo effect that accepts any layout and reports the given latency.
std::unique_ptr<tests::TestProcessor> latencyProcessor(int samples)
{
    auto processor =
        std::make_unique<tests::TestProcessor>(tests::TestProcessor::Buses()
                                                   .withInput("In", juce::AudioChannelSet::stereo(), true)
                                                   .withOutput("Out", juce::AudioChannelSet::stereo(), true),
                                               [](const auto&) { return true; });
    processor->setLatencySamples(samples);
    return processor;
}

class FinalPluginLatency : public ::testing::Test
{
protected:
    // Makes the test's own thread JUCE's message thread for the lifetime of the test.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(FinalPluginLatency, AcceptsUpToTenSecondsAtTheRenderRate)
{
    const struct
    {
        int latency;
        double sampleRate;
        std::string expected;
    } cases[] = {
        { 0, 44100.0, "0" },
        { 441000, 44100.0, "441000" },
        { 480000, 48000.0, "480000" },
        { 480001, 48000.0, tooLong },
        { -1, 48000.0, "A plug-in reports invalid latency." },
    };
    // Ten seconds is 441,000 samples at 44.1 kHz and 480,000 at 48 kHz, and one sample more is
    // refused. A latency of -1 gets its own message.
    for (const auto& c : cases)
    {
        auto processor = latencyProcessor(c.latency);
        const std::string outcome = tests::failure(
            [&]
            {
                const auto latency = finalPluginLatency(*processor, c.sampleRate);
                // Turns a success into the same thrown-text form as a refusal, so one comparison
                // covers both outcomes.
                throw std::runtime_error(std::to_string(latency));
            });
        EXPECT_EQ(outcome, c.expected) << c.latency << " at " << c.sampleRate;
    }
}

TEST_F(FinalPluginLatency, RefusesBadRatesAndOtherThreadsBeforeAskingThePlugin)
{
    // A latency of -1 would itself be refused, so getting the rate message proves the rate is
    // checked before the plug-in is asked.
    auto processor = latencyProcessor(-1);
    for (const double rate :
         { 0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ(tests::refusal([&] { (void)finalPluginLatency(*processor, rate); }),
                  "Invalid sample rate for final plug-in latency validation.")
            << rate;

    // On another thread even an invalid rate yields the thread message, so the thread check comes
    // first.
    std::string onWorker;
    std::thread worker([&]
                       { onWorker = tests::failure([&] { (void)finalPluginLatency(*processor, -1.0); }); });
    worker.join();
    EXPECT_EQ(onWorker, "Final plug-in latency validation must run on the message thread.");
}

TEST_F(FinalPluginLatency, AsksTheBuiltinLimiterThroughJuceAndAVST3ThroughItsProcessor)
{
    // The built-in limiter, prepared as a stereo effect at 48 kHz, reports 64 samples.
    const auto limiter = createBuiltinProcessor(makeStockEffectState("limiter"));
    prepareChannelStrip(*limiter, false, 48000.0, true);
    EXPECT_EQ(finalPluginLatency(*limiter, 48000.0), 64u);

    const auto host = makePluginHost();
    const auto entry = tests::scanTestModule(QUILLVANE_TEST_EFFECT).front();
    juce::PluginDescription description;
    ASSERT_TRUE(description.loadFromXml(*juce::parseXML(juce::String(entry.descriptionXml))));
    juce::String error;
    // The test VST3 module found by scanning, rebuilt from its saved description and created at 48
    // kHz with 512-sample blocks.
    const auto effect = host->formats().createPluginInstance(description, 48000.0, 512, error);
    ASSERT_NE(effect, nullptr) << error;
    // JUCE's own value is made stale, so only the processor's answer can give 256.
    effect->setLatencySamples(7);
    EXPECT_EQ(finalPluginLatency(*effect, 48000.0), 256u);
    // At 25 Hz, ten seconds is 250 samples, so 256 is too long.
    EXPECT_EQ(tests::runtimeRefusal([&] { (void)finalPluginLatency(*effect, 25.0); }), tooLong);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
