/*
 * Drives the arrangement engine's render core through the fixture's deterministic render hook and
 * its audio device callbacks. The tests check where sub-blocks are cut and how the block clock
 * follows a jittery or stalled counter. They also check which conditions stop playback with a
 * failure: a wrong device rate or channel count, a closed device, a NaN sample, a throwing
 * plug-in, or a latency change in an export. The rest cover stopping at the playback end and the
 * output hard clip.
 */
#include "engine/render/RenderFixture.h"

#include "engine/device/FakeAudioDevice.h"

#include <bit>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using RenderCore = RenderFixture;

// Peaks are kept as a float's bit pattern in an atomic integer, and this turns them back into a
// float.
float peak(const std::atomic<std::uint32_t>& bits)
{
    return std::bit_cast<float>(bits.load());
}

TEST_F(RenderCore, SubBlocksEndAtTheBlockSizeTheLoopEndAndTempoChanges)
{
    struct Case
    {
        const char* what;
        std::int64_t from;
        bool running;
        bool loop;
        bool tempoChange;
        std::vector<int> sizes;
        std::vector<std::int64_t> starts;
    };
    // Each case renders 1300 samples in blocks of at most 512. Looping 48000–96000 from 95900, 100
    // samples reach the loop end and the rest restart at 48000. With the tempo change, tick 3840
    // is expected at sample 96000, so the second block stops 488 samples in.
    const std::vector<Case> cases {
        { "stopped", 0, false, false, false, { 512, 512, 276 }, { 0, 0, 0 } },
        { "loop 1-2 s", 95900, true, true, false, { 100, 512, 512, 176 }, { 95900, 48000, 48512, 49024 } },
        { "tempo change at 96,000", 95000, true, false, true, { 512, 488, 300 }, { 95000, 95512, 96000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh engine. Clearing scripts at the end gives the next case a new
        // script.
        SetUp();
        Song s = song(8);
        if (c.tempoChange)
        {
            s.tempoMode = TempoMode::tempoMap;
            s.tempos = { TempoPoint { .tick = 0, .bpm = 120.0 }, TempoPoint { .tick = 3840, .bpm = 90.0 } };
        }
        s.tracks.push_back(track("lead", "Lead", "fx"));
        auto watched = script("fx");
        // The scripted processor logs only up to the reserved capacity, so these reserves bound
        // how many blocks are recorded.
        watched->blockSizes.reserve(16);
        watched->blockStarts.reserve(16);
        load(s);
        post(c.from, c.running, true, c.loop, 48000, 96000);
        render(1300);
        EXPECT_EQ(watched->blockSizes, c.sizes);
        EXPECT_EQ(watched->blockStarts, c.starts);
        scripts.clear();
    }
}

TEST_F(RenderCore, AutomatedPlugInsCutSubBlocksOnTheirThirtyTwoSampleGrid)
{
    Song s = song(8);
    s.tracks.push_back(track("lead", "Lead", "fx"));
    parameterIds["fx"] = { "cutoff" };
    AutomationLane lane;
    lane.id = "cutoff lane";
    lane.targetId = "lead";
    lane.target = AutomationTarget::pluginParameter;
    lane.parameterId = "cutoff";
    lane.pluginSlotId = "fx";
    lane.points = { AutomationPoint { 0, 0.2, AutomationCurve::linear, "a" },
                    AutomationPoint { 3840, 0.8, AutomationCurve::linear, "b" } };
    s.automationLanes.push_back(lane);
    auto watched = script("fx");
    watched->blockSizes.reserve(16);
    load(s);
    ASSERT_EQ(impl->livePhaseMask, 1U);
    play(10);
    render(100);
    EXPECT_EQ(watched->blockSizes, (std::vector<int> { 22, 32, 32, 14 }));
}

TEST_F(RenderCore, TheCounterClockRunsOnThroughJitterAndResynchronisesAfterAStall)
{
    Song s = song();
    s.tracks.push_back(track("lead", "Lead", "fx"));
    load(s);
    double counter = 100.0;
    // Each callback sees the chosen counter time. A block of 480 frames at 48 kHz lasts 0.01 s.
    impl->counterSeconds = [&counter] { return counter; };
    std::vector<float> l(480);
    std::vector<float> r(480);
    std::array<float*, 2> outputs { l.data(), r.data() };
    const juce::AudioIODeviceCallbackContext context {};
    const auto block = [&](double now)
    {
        counter = now;
        impl->audioDeviceIOCallbackWithContext(nullptr, 0, outputs.data(), 2, 480, context);
    };

    // Every time stays within a few milliseconds of the 0.01 s grid, so the block start still
    // advances by exactly 0.01 s.
    const std::vector<double> jittered { 100.0, 100.013, 100.017, 100.029, 100.038 };
    for (std::size_t k = 0; k < jittered.size(); ++k)
    {
        block(jittered[k]);
        EXPECT_NEAR(impl->blockStartTime, 100.0 + 0.01 * static_cast<double>(k), 1e-9);
    }
    const double before = impl->performanceClock.load();
    // The counter is 0.3 s past the expected 100.05, which counts as a stall. The block start
    // jumps to the counter, and the performance clock gains the gap plus one block.
    block(100.05 + 0.3);
    EXPECT_NEAR(impl->blockStartTime, 100.35, 1e-9);
    EXPECT_NEAR(impl->performanceClock.load() - before, 0.3 + 0.01, 1e-9);
    EXPECT_EQ(impl->failureCode.load(), 0);

    // One output channel: zeroed, and the engine stops with failure 4.
    std::vector<float> only(480, 0.5f);
    std::array<float*, 1> single { only.data() };
    impl->audioDeviceIOCallbackWithContext(nullptr, 0, single.data(), 1, 480, context);
    EXPECT_EQ(only, std::vector<float>(480, 0.0f));
    EXPECT_EQ(engine->failureMessage(), "The audio output changed or stopped; reload playback to reconnect.");
}

TEST_F(RenderCore, ADeviceStartingAtAnotherRateStopsWithFailureFour)
{
    Song s = song();
    load(s);
    quillvane_test::FakeAudioDevice device(std::make_shared<quillvane_test::FakeAudioDeviceState>());
    device.open({}, 3, 44100.0, 64);
    // The nonzero cursor shows that starting the device resets it, even though the 44.1 kHz device
    // against the song's 48 kHz sets the failure.
    impl->clockCursor = 5.0;
    impl->audioDeviceAboutToStart(&device);
    EXPECT_EQ(impl->clockCursor, 0.0);
    EXPECT_EQ(impl->failureCode.load(), audioOutputChanged);
    device.close();
}

TEST_F(RenderCore, ClosingTheDeviceWhileStreamingStopsWithFailureFour)
{
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    impl->deviceManager.addAudioDeviceType(std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    Song s = song();
    s.tracks.push_back(track("lead", "Lead", "fx"));
    // Unlike the fixture's load, this passes true, and afterwards the fake device is expected to
    // hold a callback.
    engine->loadSong(s, true, rate);
    ASSERT_NE(device->callback, nullptr);
    EXPECT_EQ(impl->failureCode.load(), 0);
    impl->deviceManager.closeAudioDevice();
    EXPECT_EQ(impl->failureCode.load(), audioOutputChanged);
}

TEST_F(RenderCore, AnInvalidSampleSilencesThePlaybackUntilTheNextLoad)
{
    Song s = song();
    s.tracks.push_back(track("lead", "Lead", "fx"));
    load(s);
    auto watched = script("fx");
    watched->add = 0.25f;
    play();
    render(512);
    EXPECT_GT(left[100], 0.2f);

    // The NaN comes in the third sub-block: the two before it are silenced too.
    watched->nanAtBlock = watched->blocksSeen + 2;
    // blocksSeen is compared before it is incremented, so +2 picks the third block of 512, 512,
    // 276.
    render(1300);
    EXPECT_EQ(left, std::vector<float>(1300, 0.0f));
    EXPECT_EQ(right, std::vector<float>(1300, 0.0f));
    EXPECT_EQ(engine->failureMessage(), "Lead: A plug-in produced invalid audio; playback stopped.");
    EXPECT_FALSE(impl->playing.load());
    EXPECT_EQ(peak(impl->outputPeakLeftBits), 0.0f);
    EXPECT_EQ(peak(impl->outputPeakRightBits), 0.0f);

    render(512);
    EXPECT_EQ(left, std::vector<float>(512, 0.0f));

    // Only a reload clears the failure; the render before it is still silent.
    load(s);
    play();
    render(512);
    EXPECT_EQ(engine->failureMessage(), "");
    EXPECT_GT(left[100], 0.2f);
}

TEST_F(RenderCore, AThrowingPlugInAndALatencyChangeInAnExportBecomeFailures)
{
    {
        Song s = song();
        s.tracks.push_back(track("lead", "Lead", "fx"));
        load(s);
        script("fx")->throwInBlock = true;
        play();
        render(512);
        EXPECT_EQ(engine->failureMessage(), "A plug-in failed during streaming playback.");
        EXPECT_EQ(left, std::vector<float>(512, 0.0f));
    }
    {
        SetUp();
        scripts.clear();
        impl->exportRender = true;
        Song s = song();
        s.tracks.push_back(track("lead", "Lead", "fx"));
        load(s);
        script("fx")->add = 0.5f;
        // The processor reports 64 samples of latency after its first block. The export treats
        // this as a failure, and the output stays silent despite the added 0.5.
        script("fx")->latencyAfterBlock = 64;
        play();
        render(512);
        EXPECT_EQ(impl->failureCode.load(), latencyChangedDuringExport);
        EXPECT_EQ(left, std::vector<float>(512, 0.0f));
    }
}

TEST_F(RenderCore, PlaybackEndWithoutALoopStopsTheTransport)
{
    Song s = song(1);
    s.tracks.push_back(track("lead", "Lead", "fx"));
    load(s);
    const std::int64_t end = impl->playbackEndSample;
    // The 512-sample render crosses the end 300 samples in. With no loop, the position stops
    // exactly at the end and the transport halts.
    play(end - 300);
    render(512);
    EXPECT_FALSE(impl->transportRunning);
    EXPECT_FALSE(impl->playing.load());
    EXPECT_EQ(impl->position, end);
    EXPECT_EQ(impl->publishedPosition.load(), end);
}

TEST_F(RenderCore, HardClipLimitsTheOutputUnlessAnOfflineRenderClearsIt)
{
    Song s = song();
    s.masterEffects.push_back(builtin("master fx"));
    load(s);
    script("master fx")->add = 1.5f;
    play();
    render(256);
    EXPECT_FLOAT_EQ(left[10], 1.0f);
    EXPECT_FLOAT_EQ(right[10], 1.0f);
    // The meter reads the level before clipping, 1.5, while the output is limited to 1.0.
    EXPECT_FLOAT_EQ(peak(impl->outputPeakLeftBits), 1.5f);

    impl->outputHardClip = false;
    render(256);
    EXPECT_FLOAT_EQ(left[10], 1.5f);
    EXPECT_FLOAT_EQ(right[10], 1.5f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
