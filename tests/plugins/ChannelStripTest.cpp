/*
 * Tests how a plug-in processor is fitted to a mono or stereo channel strip.
 * chooseChannelStripLayout picks a main bus layout, plus a side-chain when asked, that the
 * processor accepts. prepareChannelStrip applies that layout and prepares the processor.
 * capturePluginState packages the processor's saved state. Each test builds a tests::TestProcessor
 * whose layout rule decides which layouts it takes, so the layout that comes out shows the order
 * in which candidates are tried. Refusals are compared as message text through
 * tests::runtimeRefusal.
 */
#include "plugins/ChannelStrip.h"

#include "PluginTestSupport.h"
#include "TestProcessors.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
using Processor = juce::AudioProcessor;
using Set = juce::AudioChannelSet;

// Stereo main input and output, both enabled; most cases start from this effect shape.
tests::TestProcessor::Buses effectBuses()
{
    return tests::TestProcessor::Buses()
        .withInput("In", Set::stereo(), true)
        .withOutput("Out", Set::stereo(), true);
}

TEST(ChannelStrip, GivesEachPluginTheFirstMonoOrStereoLayoutItAccepts)
{
    // True when the layout's main buses have exactly the given input and output channel counts.
    const auto mainBuses = [](const Processor::BusesLayout& layout, int inputs, int outputs)
    { return layout.getMainInputChannels() == inputs && layout.getMainOutputChannels() == outputs; };
    const struct
    {
        const char* what;
        tests::TestProcessor::Buses buses;
        tests::TestProcessor::LayoutRule rule;
        bool instrument;
        int inputs;
        int outputs;
    } cases[] = {
        { "stereo effect", effectBuses(), [](const auto&) { return true; }, false, 2, 2 },
        { "mono-only effect", effectBuses(), [&](const auto& l) { return mainBuses(l, 1, 1); }, false, 1, 1 },
        { "instrument without inputs", tests::TestProcessor::Buses().withOutput("Out", Set::stereo(), true),
          [](const auto&) { return true; }, true, 0, 2 },
        { "instrument with inputs that must stay on", effectBuses(),
          [&](const auto& l) { return l.getMainInputChannels() > 0; }, true, 2, 2 },
    };
    // The first case accepts every layout yet ends at 2 in and 2 out, so stereo is tried before
    // mono. The second rejects stereo and falls back to 1 in and 1 out. The last rule refuses any
    // layout without a main input, so the instrument keeps its inputs instead of failing.
    for (const auto& c : cases)
    {
        tests::TestProcessor processor(c.buses, c.rule, c.instrument);
        prepareChannelStrip(processor, c.instrument, 44100.0, false);
        EXPECT_EQ(processor.getTotalNumInputChannels(), c.inputs) << c.what;
        EXPECT_EQ(processor.getTotalNumOutputChannels(), c.outputs) << c.what;
        EXPECT_EQ(processor.getSampleRate(), 44100.0) << c.what;
        // No block size is passed in, yet every case here is prepared with 512 samples.
        EXPECT_EQ(processor.getBlockSize(), 512) << c.what;
        // Each strip is prepared exactly once.
        EXPECT_EQ(processor.prepared, 1) << c.what;
    }
}

TEST(ChannelStrip, RefusesPluginsWithoutAMonoOrStereoLayout)
{
    const std::string refused = "Plug-in does not support a mono or stereo channel-strip layout.";
    tests::TestProcessor surroundOnly(tests::TestProcessor::Buses()
                                          .withInput("In", Set::create5point1(), true)
                                          .withOutput("Out", Set::create5point1(), true),
                                      [](const Processor::BusesLayout& l)
                                      { return l.getMainOutputChannels() > 2; });
    // This processor accepts only outputs above two channels, so no mono or stereo layout is left
    // to choose.
    EXPECT_EQ(tests::runtimeRefusal([&] { prepareChannelStrip(surroundOnly, false, 44100.0, false); }),
              refused);
    // The refusal happens before any preparation.
    EXPECT_EQ(surroundOnly.prepared, 0);

    tests::TestProcessor generator(tests::TestProcessor::Buses().withOutput("Out", Set::stereo(), true),
                                   [](const auto&) { return true; });
    // With no input bus an effect has no usable layout; this call reports that by returning false
    // instead of throwing.
    EXPECT_FALSE(chooseChannelStripLayout(generator, false, false)) << "an effect needs an input";
}

TEST(ChannelStrip, OffersASideChainOnlyWhenPreferred)
{
    // A second input bus, index 1, offered as a stereo side-chain.
    const auto buses = effectBuses().withInput("Sidechain", Set::stereo(), true);
    tests::TestProcessor plain(buses, [](const auto&) { return true; });
    ASSERT_TRUE(chooseChannelStripLayout(plain, false, false));
    // With the third argument false, the side-chain is disabled even though the processor would
    // take it.
    EXPECT_TRUE(plain.getBusesLayout().getChannelSet(true, 1).isDisabled());
    tests::TestProcessor keyed(buses, [](const auto&) { return true; });
    ASSERT_TRUE(chooseChannelStripLayout(keyed, false, true));
    EXPECT_EQ(keyed.getBusesLayout().getChannelSet(true, 1), Set::stereo());
}

TEST(ChannelStrip, CapturesStateUpToTheProjectLimit)
{
    tests::TestProcessor processor(effectBuses(), [](const auto&) { return true; });
    PluginState state;
    state.name = "Heron";
    state.bypassed = true;
    processor.setStateBytes(pluginStateByteLimit);
    const auto captured = capturePluginState(processor, state);
    // The captured text holds 4 characters for every 3 bytes, rounded up: 4 bytes would give (4 +
    // 2) / 3 * 4 = 8 characters. A state exactly at the limit is kept.
    EXPECT_EQ(captured.state.size(), (pluginStateByteLimit + 2) / 3 * 4);
    // The name and bypass flag come from the PluginState passed in, not from the processor.
    EXPECT_EQ(captured.name, "Heron");
    EXPECT_TRUE(captured.bypassed);

    // One byte over the limit is refused with the project-limit message.
    processor.setStateBytes(pluginStateByteLimit + 1);
    EXPECT_EQ(tests::runtimeRefusal([&] { (void)capturePluginState(processor, state); }),
              "This plug-in's preset exceeds the 16 MiB project limit.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
