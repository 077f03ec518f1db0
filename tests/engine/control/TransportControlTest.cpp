/*
 * Tests the transport: play with and without a count-in, stop, seek and loop, on a small song at
 * the fixture's sample rate. Each control writes stagingTransport and posts it to the audio
 * thread. The tests check both that staged state and what positionSeconds reports once block() has
 * rendered. Refused arguments throw fixed messages and change nothing. Without a song, most
 * controls are silent no-ops and play is refused.
 */
#include "engine/control/ControlFixture.h"

#include <cmath>
#include <limits>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

class TransportControl : public ControlFixture
{
protected:
    // Loads a song of the given bars with one plain track, lead.
    void loadPlain(int bars = 8)
    {
        Song s = song(bars);
        s.tracks.push_back(plainTrack("lead", "Lead"));
        load(s);
    }
};

TEST_F(TransportControl, RefusesBadCountInsAndPlayWithoutASong)
{
    // The count-in is checked before the song, so 3 is refused with the same message with or
    // without one.
    expectRefusal<std::invalid_argument>([&] { engine->playWithCountIn(3); },
                                         "Count-in must be Off, one bar or two bars.");
    expectRefusal<std::runtime_error>([&] { engine->play(); }, "Load a song before playback.");
    loadPlain();
    expectRefusal<std::invalid_argument>([&] { engine->playWithCountIn(3); },
                                         "Count-in must be Off, one bar or two bars.");
    EXPECT_FALSE(engine->isPlaying());
    // Without a song the other transport controls do nothing and raise nothing.
    engine->unload();
    engine->stop();
    engine->stopAndRewind();
    engine->seek(3.0);
    engine->setLoop(true, std::numeric_limits<double>::quiet_NaN(), 1.0);
    EXPECT_EQ(engine->positionSeconds(), 0.0);
}

TEST_F(TransportControl, PlayRefusesWithTheFailureTextNamingTheTrack)
{
    Song s = song(8);
    s.tracks.push_back(plainTrack("bass", "Bass"));
    load(s);
    // A latency failure on track 0 makes play throw with that track's name, Bass, in front of the
    // message.
    impl->setFailure(invalidLatency, 0);
    expectRefusal<std::runtime_error>([&] { engine->play(); },
                                      "Bass: A plug-in reports invalid latency or a routing path exceeds 10 "
                                      "seconds. Lower its latency settings and reload playback.");
    EXPECT_FALSE(engine->isPlaying());
}

TEST_F(TransportControl, TwoBarCountInClicksThenStartsPlayback)
{
    loadPlain();
    // Two bars of four quarters at 120 BPM last 8 × 0.5 s = 4 s, which is 192,000 samples at 48000
    // per second.
    engine->playWithCountIn(2);
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_TRUE(engine->isCountingIn());
    EXPECT_DOUBLE_EQ(engine->countInRemainingSeconds(), 4.0);
    const TransportState& staged = impl->stagingTransport;
    ASSERT_EQ(staged.clickCount, 8);
    EXPECT_EQ(staged.countInLength, 192000);
    // Clicks fall every 24,000 samples, one quarter apart, with downbeats on clicks 0 and 4.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(staged.clickOffsets[static_cast<std::size_t>(i)], 24000 * i);
        EXPECT_EQ(staged.downbeats[static_cast<std::size_t>(i)], i % 4 == 0 ? 1 : 0);
    }

    // The count-in runs for 192,000 samples; the start time stays 0 until it has ended.
    int rendered = 0;
    // 374 blocks of 512 reach 191,488 samples without ending the count-in; the 375th block ends
    // exactly at 192,000.
    while (rendered + 512 < 192000)
    {
        block();
        rendered += 512;
        ASSERT_EQ(engine->playbackStartTime(), 0.0) << rendered;
        ASSERT_TRUE(engine->isCountingIn()) << rendered;
    }
    // That block reaches the end, so the count-in stops and a start time is set.
    block();
    EXPECT_FALSE(engine->isCountingIn());
    EXPECT_GT(engine->playbackStartTime(), 0.0);
}

TEST_F(TransportControl, ACountInAfterAReloadStillCounts)
{
    // The first song plays once, so the audio thread has applied a run before the reload.
    loadPlain();
    engine->play();
    block();
    loadPlain();
    // One bar is 96,000 samples; the count-in must still run after a run was applied before the
    // reload, with position at 0.
    engine->playWithCountIn(1);
    block();
    EXPECT_TRUE(engine->isCountingIn());
    EXPECT_EQ(impl->countInTotal, 96000);
    EXPECT_EQ(engine->positionSeconds(), 0.0);
}

TEST_F(TransportControl, StopAndSeekEndACountInButTheLoopDoesNot)
{
    loadPlain();
    engine->playWithCountIn(1);
    // Setting a loop leaves the count-in running.
    engine->setLoop(true, 1.0, 2.0);
    EXPECT_TRUE(engine->isCountingIn());
    // A seek ends the count-in.
    engine->seek(1.5);
    EXPECT_FALSE(engine->isCountingIn());
    engine->playWithCountIn(1); // still playing: nothing changes
    EXPECT_FALSE(engine->isCountingIn());
    engine->stop();
    // After stop, a count-in starts again.
    engine->playWithCountIn(1);
    EXPECT_TRUE(engine->isCountingIn());
    engine->stopAndRewind();
    EXPECT_FALSE(engine->isCountingIn());
    EXPECT_EQ(engine->positionSeconds(), 0.0);
}

TEST_F(TransportControl, PlayStartsAtTheStartFromTheEndAndAtTheLoopStartOutsideALoop)
{
    loadPlain();
    // A seek far past the end clamps to the song length, within one sample.
    engine->seek(1e9);
    EXPECT_NEAR(engine->positionSeconds(), engine->lengthSeconds(), 1.0 / rate);
    // Play from the end restarts at 0.
    engine->play();
    EXPECT_EQ(engine->positionSeconds(), 0.0);
    engine->stop();

    engine->setLoop(true, 2.0, 4.0); // position 0 lies outside: it moves to the loop start
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 2.0);
    engine->setLoop(false, 0.0, 0.0);
    engine->seek(6.0);
    engine->setLoop(true, 2.0, 4.0);
    engine->setLoop(false, 2.0, 4.0);
    engine->seek(6.0);
    // Enable again and play from outside it.
    impl->stagingTransport.loopEnabled = true;
    // Since loopEnabled was set directly, only play can move 6 s back to the loop start.
    engine->play();
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 2.0);
}

TEST_F(TransportControl, SeekClampsAndFollowsTheLoop)
{
    loadPlain();
    // Negative positions clamp to 0.
    engine->seek(-5.0);
    EXPECT_EQ(engine->positionSeconds(), 0.0);
    engine->seek(3.25);
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 3.25);
    // Non-finite positions throw and keep 3.25.
    expectRefusal<std::invalid_argument>([&] { engine->seek(std::numeric_limits<double>::quiet_NaN()); },
                                         "Seek position must be finite.");
    expectRefusal<std::invalid_argument>([&] { engine->seek(std::numeric_limits<double>::infinity()); },
                                         "Seek position must be finite.");
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 3.25);

    engine->setLoop(true, 1.0, 3.0);
    // Inside a loop of 1 to 3 s, a seek past its end lands on the loop start; a seek inside is
    // kept.
    engine->seek(5.0);
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 1.0);
    engine->seek(2.0);
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 2.0);

    // The audio thread lands where the control said.
    block();
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 2.0);
}

TEST_F(TransportControl, LoopRefusalsChangeNothing)
{
    loadPlain();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string outside = "The loop must lie inside the musical arrangement.";
    // Start equal to end, NaN even when disabling, a negative start and an end past the song all
    // share one message.
    expectRefusal<std::invalid_argument>([&] { engine->setLoop(true, 2.0, 2.0); }, outside);
    expectRefusal<std::invalid_argument>([&] { engine->setLoop(false, nan, 2.0); }, outside);
    expectRefusal<std::invalid_argument>([&] { engine->setLoop(true, -1.0, 2.0); }, outside);
    expectRefusal<std::invalid_argument>([&] { engine->setLoop(true, 1.0, 100.0); }, outside);
    // 0.00001 s is 0.48 samples at 48000, less than one.
    expectRefusal<std::invalid_argument>([&] { engine->setLoop(true, 1.0, 1.00001); },
                                         "The loop must contain at least one sample.");
    // Refusals neither enable the loop nor post anything, so the publish counter is still 0.
    EXPECT_FALSE(impl->stagingTransport.loopEnabled);
    EXPECT_EQ(impl->transportPublishCounter, 0u);
}

TEST_F(TransportControl, EnablingALoopMovesThePositionOnlyWhenOutside)
{
    loadPlain();
    engine->seek(2.5);
    engine->play();
    // 2.5 lies inside 2 to 4, so enabling the loop keeps the position.
    engine->setLoop(true, 2.0, 4.0);
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 2.5);
    const auto posts = impl->transportPublishCounter;
    engine->setLoop(true, 2.0, 4.0); // the same loop again: nothing posted
    EXPECT_EQ(impl->transportPublishCounter, posts);
    // 5 to 6 excludes 2.5, so the position jumps to 5 while playback keeps running.
    engine->setLoop(true, 5.0, 6.0);
    EXPECT_DOUBLE_EQ(engine->positionSeconds(), 5.0);
    EXPECT_TRUE(impl->stagingTransport.running);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
