/*
 * Checks what a scripted effect reads from its play head during playback, and that starting
 * playback sets track and route gains straight to their targets instead of ramping toward them.
 * Each test loads a song through the render fixture, then posts a play and either renders or
 * applies the transport state by hand.
 */
#include "engine/render/RenderFixture.h"

#include <cmath>
#include <numbers>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using PlayHeadAndStartGains = RenderFixture;

TEST_F(PlayHeadAndStartGains, APlugInReadsTheTransportAtItsPosition)
{
    Song s = song(8);
    s.tracks.push_back(track("lead", "Lead", "fx"));
    load(s);
    // At 48 kHz and 120 BPM, 96000 samples are 2 s and 4 quarters, so the effect should see the
    // start of the second 4/4 bar.
    play(96000);
    render(256);

    const auto& seen = script("fx")->lastPosition;
    ASSERT_TRUE(script("fx")->sawPosition);
    EXPECT_EQ(seen.getTimeInSamples().orFallback(-1), 96000);
    EXPECT_DOUBLE_EQ(seen.getTimeInSeconds().orFallback(-1.0), 2.0);
    EXPECT_NEAR(seen.getPpqPosition().orFallback(-1.0), 4.0, 1e-9);
    EXPECT_DOUBLE_EQ(seen.getBpm().orFallback(0.0), 120.0);
    EXPECT_EQ(seen.getBarCount().orFallback(-1), 1);
    EXPECT_NEAR(seen.getPpqPositionOfLastBarStart().orFallback(-1.0), 4.0, 1e-9);
    EXPECT_EQ(seen.getTimeSignature()->numerator, 4);
    EXPECT_EQ(seen.getTimeSignature()->denominator, 4);
    EXPECT_TRUE(seen.getIsPlaying());
    EXPECT_FALSE(seen.getIsLooping());
    EXPECT_FALSE(seen.getIsRecording());
}

TEST_F(PlayHeadAndStartGains, StartingPlaybackJumpsGainsAndRoutesToTheirTargets)
{
    Song s = song();
    s.tracks.push_back(track("lead", "Lead", "fx"));
    s.tracks.push_back(track("pad", "Pad", ""));
    load(s);
    GraphNode& lead = node("lead");
    lead.pan = 0.0f;
    lead.gain = 0.65f;
    node("pad").solo = true;
    // Routes are left partway through a ramp toward 0.5, so the test can see starting playback
    // jump them.
    for (auto& route : impl->routes)
    {
        route.targetGain = 0.5f;
        route.gainSteps = 10;
    }

    play(0);
    impl->applyTransportState();

    // The soloed track silences the lead at once, with no ramp left.
    EXPECT_FLOAT_EQ(lead.currentLeftGain, 0.0f);
    EXPECT_FLOAT_EQ(lead.targetLeftGain, 0.0f);
    node("pad").solo = false;
    // Stopping first makes the next play a fresh start, which recomputes the lead's gains now that
    // the solo is cleared.
    impl->editTransportState(TransportOperation::stop).running = false;
    impl->postTransportState();
    impl->applyTransportState();
    play(0);
    impl->applyTransportState();
    // With pan 0, each side gets gain times cos(pi/4): 0.65 × 0.7071 ≈ 0.4596 on both sides,
    // reached with no ramp steps left.
    EXPECT_NEAR(lead.currentLeftGain, 0.65f * std::cos(std::numbers::pi / 4.0), 1e-6);
    EXPECT_NEAR(lead.currentRightGain, 0.4596f, 1e-4);
    EXPECT_EQ(lead.gainRampSteps, 0);
    for (const auto& route : impl->routes)
    {
        EXPECT_FLOAT_EQ(route.gain, 0.5f);
        EXPECT_EQ(route.gainSteps, 0);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
