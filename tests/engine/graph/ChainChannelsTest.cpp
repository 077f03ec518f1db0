/*
 * Tests the channel helpers a graph node uses on its working buffer. Mono buses are folded to the
 * middle of left and right on input and copied to both sides on output, and stereo plug-ins are
 * left as they are. The sidechain pair is written into the second input bus. Routed drum-pad
 * outputs are moved from a kit's main mix into aux buffers. `Working` stands in for a node's
 * four-channel buffer, and `PadKit` is a `TestProcessor` that also acts as a
 * `DrumPadOutputSource`, so it can offer or withdraw its pads.
 */
#include "engine/graph/ChainChannels.h"
#include "TestProcessor.h"

#include "../../support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <array>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::TestProcessor;
using tests::TestProcessorSettings;

// Four channels of a few frames, as a node's working buffer.
struct Working
{
    // The tests pass this as the frame count, and the kit reports it as its pad-output length.
    static constexpr int frames = 4;
    std::array<std::array<float, frames>, 4> data {};
    // The pointers refer to this object's own arrays, so each `Working` is used in place and never
    // copied.
    std::array<float*, 4> channels { data[0].data(), data[1].data(), data[2].data(), data[3].data() };
};

TEST(ChainChannelsTest, MonoBusesHearTheMiddleAndSoundOnBothSides)
{
    TestProcessorSettings settings;
    settings.monoInput = true;
    settings.monoOutput = true;
    TestProcessor mono(settings);
    Working work;
    work.data[0] = { 1.0f, 0.5f, 0.0f, -1.0f };
    work.data[1] = { 0.0f, 0.5f, 1.0f, -1.0f };
    foldMonoInput(mono, work.channels.data(), Working::frames);
    // Each frame becomes the middle of left and right: (1 + 0) / 2 = 0.5, (0.5 + 0.5) / 2 = 0.5,
    // (0 + 1) / 2 = 0.5 and (-1 + -1) / 2 = -1. The right channel is then cleared.
    EXPECT_EQ(work.data[0], (std::array<float, 4> { 0.5f, 0.5f, 0.5f, -1.0f }));
    EXPECT_EQ(work.data[1], (std::array<float, 4> {}));
    spreadMonoOutput(mono, work.channels.data(), Working::frames);
    // Spreading copies the mono channel 0 onto channel 1.
    EXPECT_EQ(work.data[1], work.data[0]);

    // A stereo plug-in is left alone.
    TestProcessor stereo({});
    Working untouched;
    untouched.data[0] = { 1.0f, 1.0f, 1.0f, 1.0f };
    foldMonoInput(stereo, untouched.channels.data(), Working::frames);
    spreadMonoOutput(stereo, untouched.channels.data(), Working::frames);
    // A stereo plug-in's right channel stays zero, so neither fold nor spread touched it.
    EXPECT_EQ(untouched.data[1], (std::array<float, 4> {}));
}

TEST(ChainChannelsTest, TheSidechainPairFillsTheSecondBus)
{
    TestProcessorSettings settings;
    settings.sidechainInput = true;
    TestProcessor compressor(settings);
    const std::array<float, 4> left { 1.0f, 2.0f, 3.0f, 4.0f };
    const std::array<float, 4> right { -1.0f, -2.0f, -3.0f, -4.0f };
    Working work;
    // With 4 channels in the buffer, the sidechain bus takes channels 2 and 3.
    fillSidechainBus(compressor, work.channels.data(), 4, left.data(), right.data(), Working::frames);
    EXPECT_EQ(work.data[2], left);
    EXPECT_EQ(work.data[3], right);

    // A mono sidechain bus hears the middle.
    auto layout = compressor.getBusesLayout();
    layout.inputBuses.getReference(1) = juce::AudioChannelSet::mono();
    ASSERT_TRUE(compressor.setBusesLayout(layout));
    Working mono;
    const std::array<float, 4> ones { 1.0f, 1.0f, 1.0f, 1.0f };
    fillSidechainBus(compressor, mono.channels.data(), 4, left.data(), ones.data(), Working::frames);
    // A mono sidechain gets the middle of the pair: (1 + 1) / 2 = 1, (2 + 1) / 2 = 1.5, (3 + 1) /
    // 2 = 2 and (4 + 1) / 2 = 2.5, while channel 3 stays zero.
    EXPECT_EQ(mono.data[2], (std::array<float, 4> { 1.0f, 1.5f, 2.0f, 2.5f }));
    EXPECT_EQ(mono.data[3], (std::array<float, 4> {}));
}

// A kit whose pads 36 and 38 put out constant levels, until it stops offering them.
class PadKit : public TestProcessor, public DrumPadOutputSource
{
public:
    PadKit()
        : TestProcessor(TestProcessorSettings {})
    {
        kick.fill(0.25f);
        snare.fill(0.5f);
    }
    // Clearing `exposing` makes the kit offer no pads.
    int padCount() const noexcept override { return exposing ? 2 : 0; }
    // Pad 0 is note 36 (the kick); any other pad is note 38 (the snare).
    int padNote(int pad) const noexcept override { return pad == 0 ? 36 : 38; }
    const float* padOutput(int pad, int) const noexcept override
    {
        return pad == 0 ? kick.data() : snare.data();
    }
    int padOutputSampleCount() const noexcept override { return Working::frames; }
    void setFeedsSeparatePads(bool) noexcept override {}

    bool exposing = true;
    std::array<float, Working::frames> kick {};
    std::array<float, Working::frames> snare {};
};

TEST(ChainChannelsTest, ARoutedPadLeavesTheKitsMainMix)
{
    PadKit kit;
    std::vector<AuxOutputBuffer> aux(1);
    // The aux buffer is keyed by note 38, so only the snare is routed out.
    aux[0].auxIndex = 38;
    Working work;
    work.data[0].fill(1.0f);
    work.data[1].fill(1.0f);
    {
        // The counter spans only the call, to show that taking pad outputs allocates nothing on
        // the heap.
        const tests::AllocationCounter allocations;
        ASSERT_TRUE(takePadOutputs(kit, aux, work.channels[0], work.channels[1], Working::frames));
        EXPECT_EQ(allocations.allocations(), 0U);
    }
    EXPECT_EQ(aux[0].left[0], 0.5f);
    EXPECT_EQ(aux[0].right[3], 0.5f);
    // The main mix started at 1.0, and taking out the snare's 0.5 leaves 0.5.
    EXPECT_EQ(work.data[0][0], 0.5f) << "the snare left the main mix, the kick stayed";

    kit.exposing = false;
    // A kit that offers no pads, or a processor that is not a kit, reports false while routes are
    // asked for; with no aux buffers at all, the call reports true even for a processor that is
    // not a kit.
    EXPECT_FALSE(takePadOutputs(kit, aux, work.channels[0], work.channels[1], Working::frames));
    TestProcessor notAKit({});
    EXPECT_FALSE(takePadOutputs(notAKit, aux, work.channels[0], work.channels[1], Working::frames));
    std::vector<AuxOutputBuffer> none;
    EXPECT_TRUE(takePadOutputs(notAKit, none, work.channels[0], work.channels[1], Working::frames));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
