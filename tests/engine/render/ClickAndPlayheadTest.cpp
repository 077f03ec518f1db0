/*
 * Renders through the shared render fixture and checks metronome and count-in clicks by their
 * onsets, lengths and frequencies, plus the playhead snapshot the engine publishes after a block.
 * Onsets are found by scanning for sound after a run of silent samples, and frame positions assume
 * 48 kHz unless a test loads another rate.
 */
#include "engine/render/RenderFixture.h"

#include <cmath>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using ClickAndPlayhead = RenderFixture;

// Frames where a click starts: the first sample of sound after at least `gap` silent ones (a
// click's first sample is sin(0) = 0, so the sound shows one frame after its start).
std::vector<std::size_t> onsets(const std::vector<float>& samples, std::size_t gap)
{
    std::vector<std::size_t> found;
    // Starting at gap lets sound at the very first samples count as an onset.
    std::size_t silent = gap;
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        if (samples[i] == 0.0f)
        {
            ++silent;
            continue;
        }
        // The onset is i - 1 because a click's first sample is zero, so its first nonzero sample
        // follows the true start.
        if (silent >= gap)
            found.push_back(i - 1);
        silent = 0;
    }
    return found;
}

TEST_F(ClickAndPlayhead, AClickLastsTwentyTwoMilliseconds)
{
    // 1056 frames at 48000 Hz and 176 frames at 8000 Hz are both 22 ms.
    for (const auto& [sampleRate, length] : { std::pair { 48000.0, 1056 }, std::pair { 8000.0, 176 } })
    {
        SCOPED_TRACE(sampleRate);
        // SetUp runs again so each rate starts from the fixture's initial state.
        SetUp();
        load(song(), sampleRate);
        playWithCountIn(4000, { 0 });
        render(4000);
        std::size_t last = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.0f)
                last = i;
        // The last nonzero sample marks the end, and both channels carry the same click.
        EXPECT_EQ(last + 1, static_cast<std::size_t>(length));
        EXPECT_EQ(left, right);
    }
}

TEST_F(ClickAndPlayhead, ACountInClicksItsBeatsThenStartsTheSongOnTime)
{
    load(song());
    // A count-in of 96000 frames (2 s) with clicks every 24000 frames, 0.5 s apart.
    playWithCountIn(96000, { 0, 24000, 48000, 72000 });
    std::vector<float> all;
    std::vector<double> frequencies;
    std::vector<float> l(480);
    std::vector<float> r(480);
    // The first block is stamped at device time 10.0, and the untimed blocks continue from it.
    engine->processDeterministicAt(l.data(), r.data(), 480, 10.0);
    all.insert(all.end(), l.begin(), l.end());
    frequencies.push_back(impl->clickFrequency);
    EXPECT_EQ(impl->countInRemaining.load(), 96000 - 480);
    for (int block = 1; block < 200; ++block)
    {
        engine->processDeterministic(l.data(), r.data(), 480);
        all.insert(all.end(), l.begin(), l.end());
        // Blocks 50, 100 and 150 start at frames 24000, 48000 and 72000, inside the second, third
        // and fourth clicks.
        if (block % 50 == 0)
            frequencies.push_back(impl->clickFrequency);
        // The song position stays at 0 throughout the count-in.
        EXPECT_EQ(impl->position, 0);
    }
    EXPECT_EQ(onsets(all, 2000), (std::vector<std::size_t> { 0, 24000, 48000, 72000 }));
    EXPECT_EQ(frequencies, (std::vector<double> { 1760.0, 1174.0, 1174.0, 1174.0 }));
    EXPECT_EQ(impl->countInRemaining.load(), 0);
    // 200 blocks of 480 frames are the 96000 count-in frames, so playback starts 2 s after 10.0.
    EXPECT_NEAR(impl->playbackStartTime.load(), 12.0, 1e-9);
    engine->processDeterministic(l.data(), r.data(), 480);
    // The first block after the count-in advances the position by its 480 frames.
    EXPECT_EQ(impl->position, 480);
}

TEST_F(ClickAndPlayhead, TheMetronomeClicksEachDottedQuarterInSixEight)
{
    Song s = song(4);
    MeterPoint meter;
    meter.numerator = 6;
    meter.denominator = 8;
    s.meters = { meter };
    load(s);
    engine->setMetronomeEnabled(true);
    play();
    std::vector<float> all;
    for (int block = 0; block < 160; ++block)
    {
        render(500);
        all.insert(all.end(), left.begin(), left.end());
        // Block 1 spans frames 500 to 1000, inside the first click; block 73 spans 36500 to 37000,
        // inside the second.
        if (block == 1)
        {
            EXPECT_EQ(impl->clickFrequency, 1760.0);
        }
        if (block == 73)
        {
            EXPECT_EQ(impl->clickFrequency, 1174.0);
        }
    }
    // A dotted quarter is 1.5 quarters, 36000 frames at the 24000 frames per quarter seen in the
    // count-in.
    EXPECT_EQ(onsets(all, 2000), (std::vector<std::size_t> { 0, 36000, 72000 }));

    // Switching it off silences a click at once.
    render(500);
    // Turned off mid-click, the next block is fully silent.
    engine->setMetronomeEnabled(false);
    render(500);
    EXPECT_EQ(left, std::vector<float>(500, 0.0f));
}

TEST_F(ClickAndPlayhead, TheSnapshotFollowsTheTransportAndAReaderNeverWaits)
{
    // Before any song loads, the snapshot holds its defaults.
    EXPECT_DOUBLE_EQ(engine->playheadSnapshot().tempo, 120.0);
    EXPECT_FALSE(engine->playheadSnapshot().streaming);
    load(song(8));
    play(96000);
    std::vector<float> l(480);
    std::vector<float> r(480);
    engine->processDeterministicAt(l.data(), r.data(), 480, 5.0);

    PlayheadSnapshot seen = engine->playheadSnapshot();
    EXPECT_TRUE(seen.streaming);
    EXPECT_TRUE(seen.playing);
    EXPECT_FALSE(seen.looping);
    EXPECT_DOUBLE_EQ(seen.sampleRate, 48000.0);
    // Started at frame 96000 plus one 480-frame block: 96480 / 48000 = 2.01 s, or 4.02 quarters at
    // 120 BPM; device time is 5.0 + 0.01.
    EXPECT_DOUBLE_EQ(seen.positionSeconds, 96480.0 / 48000.0);
    EXPECT_NEAR(seen.positionQuarters, 4.02, 1e-9);
    EXPECT_DOUBLE_EQ(seen.tempo, 120.0);
    EXPECT_EQ(seen.deviceSampleClock, 480U);
    EXPECT_NEAR(seen.deviceTime, 5.01, 1e-12);
    EXPECT_DOUBLE_EQ(seen.lastBlockSeconds, 0.01);
    EXPECT_EQ(seen.transportSequence, impl->appliedTransportSequence);

    // A reader that only ever meets a write in progress gives up with the unread snapshot.
    impl->playhead.counter.fetch_add(1);
    seen = engine->playheadSnapshot();
    EXPECT_FALSE(seen.streaming);
    EXPECT_DOUBLE_EQ(seen.tempo, 120.0);
    EXPECT_DOUBLE_EQ(seen.positionSeconds, 0.0);
    // The second increment ends the pretended write, and the next read succeeds.
    impl->playhead.counter.fetch_add(1);
    EXPECT_TRUE(engine->playheadSnapshot().streaming);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
