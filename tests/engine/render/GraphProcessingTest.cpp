/*
 * Renders small songs through RenderFixture and checks how each graph node mixes. Meters decay at
 * a fixed dB rate. Fader, mute and send-preview changes ramp linearly over 240 frames rather than
 * jumping. A volume lane drives the fader, and latency compensation delays the faster of two
 * routes. Each test loads a song, has a scripted processor output a steady 1.0, plays and renders
 * blocks, then reads left, a node's render buffers, its mix snapshot or its send words. Gain, mute
 * and send levels are changed directly on the GraphNode between renders.
 */
#include "engine/render/RenderFixture.h"

#include <cmath>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using GraphProcessing = RenderFixture;

TEST_F(GraphProcessing, MetersFallByTwentyFourDecibelsPerSecond)
{
    Song s = song();
    s.tracks.push_back(track("lead", "Lead", ""));
    load(s);
    auto& meters = node("lead").render.meters;
    meters.fill(1.0f);
    // At 48 kHz one block of 512 frames lasts about 10.7 ms, so at 24 dB a second the meter falls
    // 0.256 dB, and 10^(-0.256/20) is about 0.9710.
    render(512);
    for (const float meter : meters)
        EXPECT_NEAR(meter, 0.9710f, 1e-4);
    meters.fill(1.0f);
    // A hundred blocks of 480 frames make 48,000 frames, one second at 48 kHz, so the meter falls
    // the full 24 dB: 10^(-24/20) is about 0.0631.
    for (int block = 0; block < 100; ++block)
        render(480);
    EXPECT_NEAR(meters[2], 0.0631f, 1e-4);
}

TEST_F(GraphProcessing, AFaderMoveRampsInEqualStepsOverFiveMilliseconds)
{
    Song s = song();
    s.tracks.push_back(track("lead", "Lead", "fx"));
    load(s);
    // With the scripted add at 1.0 the signal is a steady 1.0 at unity gain (checked at left[0]),
    // so each later left sample reads as the applied gain itself.
    script("fx")->add = 1.0f;
    play();
    render(512);
    EXPECT_FLOAT_EQ(left[0], 1.0f);

    node("lead").gain = 0.0f;
    render(480);
    // The ramp from 1 to 0 takes 240 frames, five milliseconds at 48 kHz, so each frame falls by
    // 1/240. The first frame already carries one step, giving 239/240, and frame 239 lands on zero
    // and stays there.
    for (int i = 0; i < 239; ++i)
        EXPECT_NEAR(left[static_cast<std::size_t>(i)] - left[static_cast<std::size_t>(i) + 1], 1.0f / 240.0f,
                    1e-5)
            << i;
    EXPECT_NEAR(left[0], 239.0f / 240.0f, 1e-6);
    EXPECT_EQ(left[239], 0.0f);
    EXPECT_EQ(left[479], 0.0f);
}

TEST_F(GraphProcessing, AVolumeLaneDrivesTheFaderAndTheSnapshotSaysSo)
{
    Song s = song();
    s.tracks.push_back(track("lead", "Lead", "fx"));
    AutomationLane lane;
    lane.id = "volume";
    lane.targetId = "lead";
    lane.target = AutomationTarget::volume;
    lane.points = { AutomationPoint { 0, 0.25, AutomationCurve::linear, "a" },
                    AutomationPoint { 1920, 0.75, AutomationCurve::linear, "b" } };
    s.automationLanes.push_back(lane);
    load(s);
    script("fx")->add = 1.0f;
    play();
    render(512);
    // At tick 0 the lane sits on its first point, so the gain starts at 0.25 rather than the
    // track's own fader value and then moves linearly toward 0.75 at tick 1,920.
    EXPECT_FLOAT_EQ(left[0], 0.25f);
    // Frame 480 plays tick 19 (0.2 of a quarter, rounded) of the lane's 1,920.
    EXPECT_NEAR(left[480], 0.25f + 0.5f * 19.0f / 1920.0f, 1e-6);
    MixSnapshot::Values values;
    ASSERT_TRUE(node("lead").mixSnapshot.tryRead(values));
    EXPECT_EQ(values.flags & MixSnapshot::volumeAutomated, MixSnapshot::volumeAutomated);
}

TEST_F(GraphProcessing, MutingRampsToSilenceAndTheSnapshotSaysSo)
{
    Song s = song();
    s.tracks.push_back(track("lead", "Lead", "fx"));
    load(s);
    script("fx")->add = 1.0f;
    play();
    render(512);
    GraphNode& lead = node("lead");
    lead.mute = true;
    MixSnapshot::Values values;
    // After 100 frames the 240-frame ramp to silence is still under way, so the snapshot still
    // reports channelGainNotZero.
    render(100);
    ASSERT_TRUE(lead.mixSnapshot.tryRead(values));
    EXPECT_EQ(values.flags,
              MixSnapshot::muted | MixSnapshot::writtenByAudio | MixSnapshot::channelGainNotZero);
    // Another 200 frames bring the total to 300, past the 240-frame ramp: the gain flag clears and
    // this block's frame 199 (overall frame 299) is silent.
    render(200);
    ASSERT_TRUE(lead.mixSnapshot.tryRead(values));
    EXPECT_EQ(values.flags, MixSnapshot::muted | MixSnapshot::writtenByAudio);
    EXPECT_EQ(left[199], 0.0f);
    // Muting leaves the fader value at 1.0; only the applied channel gain ramps down.
    EXPECT_FLOAT_EQ(values.gain, 1.0f);
}

TEST_F(GraphProcessing, APreviewedSendPlaysItsPreviewLevelAfterTheRamp)
{
    Song s = song();
    Track lead = track("lead", "Lead", "fx");
    Send send;
    send.id = "to verb";
    send.targetId = "verb";
    send.level = 1.0f;
    send.preFader = true;
    lead.sends.push_back(send);
    s.tracks.push_back(lead);
    RoutingNode verb;
    verb.id = "verb";
    verb.name = "Verb";
    verb.type = 1;
    s.routingNodes.push_back(verb);
    load(s);
    script("fx")->add = 1.0f;
    play();
    render(512);
    GraphNode& bus = node("verb");
    EXPECT_FLOAT_EQ(bus.render.inputLeft[0], 1.0f);

    // pack combines the send's stored level with a preview level. A preview of 0.5 ramps the bus
    // input from 1.0 to 0.5 over the same 240 frames a fader move uses.
    node("lead").sendStates[0].levelWord.store(SendState::pack(1.0f, 0.5f));
    render(480);
    // Frame 120 has taken 121 of the 240 steps: 1 - 0.5 × 121/240, about 0.748.
    EXPECT_NEAR(bus.render.inputLeft[120], 1.0f - 0.5f * 121.0f / 240.0f, 1e-5);
    EXPECT_FLOAT_EQ(bus.render.inputLeft[239], 0.5f);
    EXPECT_FLOAT_EQ(bus.render.inputLeft[479], 0.5f);
    // usedWord reports what the audio side last rendered: the level reached, plus flags saying it
    // rendered and that a preview is in force.
    const std::uint64_t used = node("lead").sendStates[0].usedWord.load();
    EXPECT_FLOAT_EQ(SendState::lowLevel(used), 0.5f);
    EXPECT_EQ(SendState::flags(used), SendState::renderedFlag | SendState::previewingFlag);

    // noPreview ends the preview, so the send ramps back to its stored 1.0 and the previewing flag
    // clears.
    node("lead").sendStates[0].levelWord.store(SendState::pack(1.0f, SendState::noPreview));
    render(480);
    EXPECT_FLOAT_EQ(bus.render.inputLeft[479], 1.0f);
    EXPECT_EQ(SendState::flags(node("lead").sendStates[0].usedWord.load()), SendState::renderedFlag);
}

TEST_F(GraphProcessing, ADelayedRouteStartsWithZerosAgainAfterASeek)
{
    Song s = song();
    s.tracks.push_back(track("a", "A", "a fx"));
    s.tracks.push_back(track("b", "B", "b fx"));
    // Route a has 100 frames of latency and b has 300, so a is delayed by the difference, 200
    // frames, to line up at the master. Frames 0 to 199 of the master input stay zero.
    settings["a fx"].latency = 100;
    settings["b fx"].latency = 300;
    load(s);
    script("a fx")->add = 1.0f;
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        // The second pass starts at frame 4,800, which is a seek. The delay line must be cleared
        // here, or samples left over from the first pass would replace the first 200 zeros.
        play(pass * 4800);
        render(512);
        const auto& input = master().render.inputLeft;
        for (std::size_t i = 0; i < 200; ++i)
            ASSERT_EQ(input[i], 0.0f) << i;
        EXPECT_FLOAT_EQ(input[200], 1.0f);
        EXPECT_FLOAT_EQ(input[511], 1.0f);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
