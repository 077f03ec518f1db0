/*
 * Tests the engine's deterministic render hooks (processDeterministic, processDeterministicAt and
 * processTestAudioBlock) on the render fixture. Arguments, thread and device are checked first,
 * and refusals throw exceptions whose messages are compared as text. Later tests render one song
 * on two engines for bit-identical output, and run a minute of varied playback through both the
 * device callback and the test hook while counting allocations, frees and locks.
 */
#include "engine/render/RenderFixture.h"

#include "engine/device/FakeAudioDevice.h"

#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

#include <functional>
#include <limits>
#include <string>
#include <thread>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using DeterministicProcessing = RenderFixture;

// Runs the action and returns the message of any std::exception it throws, or an empty string when
// it returns normally; other exception types propagate.
std::string refusal(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

TEST_F(DeterministicProcessing, BadBuffersFramesAndTimesAreRefused)
{
    std::vector<float> l(64);
    std::vector<float> r(64);
    const std::string buffers = "Provide disjoint stereo buffers and a positive frame count.";
    const std::string timed = "Provide stereo buffers, positive frames and a valid monotonic timestamp.";
    struct Case
    {
        float* left;
        float* right;
        int frames;
        double time;
    };
    // A null left buffer, a null right buffer, one buffer used for both sides, and zero frames:
    // all three hooks refuse each one, the timed hook with its own message.
    const std::vector<Case> cases {
        { nullptr, r.data(), 64, 1.0 },
        { l.data(), nullptr, 64, 1.0 },
        { l.data(), l.data(), 64, 1.0 },
        { l.data(), r.data(), 0, 1.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(refusal([&] { engine->processDeterministic(c.left, c.right, c.frames); }), buffers);
        EXPECT_EQ(refusal([&] { engine->processTestAudioBlock(c.left, c.right, c.frames); }), buffers);
        EXPECT_EQ(refusal([&] { engine->processDeterministicAt(c.left, c.right, c.frames, c.time); }), timed);
    }
    // The timestamp must be finite and above zero; 0.0 itself is refused.
    for (const double time :
         { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_EQ(refusal([&] { engine->processDeterministicAt(l.data(), r.data(), 64, time); }), timed);

    // Without a song the hooks render silence.
    l.assign(64, 1.0f);
    engine->processDeterministic(l.data(), r.data(), 64);
    EXPECT_EQ(l, std::vector<float>(64, 0.0f));
}

TEST_F(DeterministicProcessing, ADeviceBackedEngineRefusesEveryHook)
{
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    impl->deviceManager.addAudioDeviceType(std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    Song s = song();
    // Loading with true backs the engine with the fake device.
    engine->loadSong(s, true, rate);
    std::vector<float> l(64);
    std::vector<float> r(64);
    const std::string live = "Deterministic processing cannot run alongside a live or shared device.";
    EXPECT_EQ(refusal([&] { engine->processDeterministic(l.data(), r.data(), 64); }), live);
    // Even invalid arguments get the device message, so the device check comes before the argument
    // check.
    EXPECT_EQ(refusal([&] { engine->processDeterministic(nullptr, nullptr, 0); }), live);
    EXPECT_EQ(refusal([&] { engine->processDeterministicAt(l.data(), r.data(), 64, 1.0); }), live);
    EXPECT_EQ(refusal([&] { engine->processTestAudioBlock(l.data(), r.data(), 64); }),
              "A test audio worker cannot run alongside a live or shared device.");

    std::string offThread;
    // From another thread, the main-thread message wins even on a device-backed engine, so the
    // thread check comes first.
    std::thread other(
        [&] { offThread = refusal([&] { engine->processDeterministic(l.data(), r.data(), 64); }); });
    other.join();
    EXPECT_EQ(offThread, "Arrangement controls must run on the main thread.");
}

TEST_F(DeterministicProcessing, TwoRenderOnlyEnginesRenderOneSongBitIdentically)
{
    Song s = song(2);
    s.tracks.push_back(track("lead", "Lead", "fx"));
    s.tracks.back().pan = 0.3f;
    for (std::int64_t beat = 0; beat < 8; ++beat)
    {
        Note n;
        n.id = "n" + std::to_string(beat);
        n.start = beat * 960;
        n.length = 600;
        n.pitch = 60 + static_cast<std::int32_t>(beat);
        s.tracks.back().notes.push_back(n);
    }
    s.masterEffects.push_back(builtin("master fx"));
    load(s);
    script("fx")->add = 0.25f;
    script("master fx")->add = 0.125f;
    engine->setMetronomeEnabled(true);
    play();
    std::vector<float> firstLeft(512);
    std::vector<float> firstRight(512);
    std::vector<float> secondLeft(512);
    std::vector<float> secondRight(512);

    // The second engine shares the processor factory so its scripted effects behave the same, and
    // it starts its transport by editing and posting its state directly: running, with the seek
    // and run generations bumped.
    ArrangementEngine other;
    auto& otherImpl = ArrangementEngineTestAccess::impl(other);
    otherImpl.processorFactory = impl->processorFactory;
    other.loadSong(s, false, rate);
    other.setMetronomeEnabled(true);
    auto& state = otherImpl.editTransportState(TransportOperation::play);
    state.running = true;
    ++state.seekGeneration;
    ++state.runGeneration;
    otherImpl.postTransportState();

    for (int block = 0; block < 200; ++block)
    {
        engine->processDeterministic(firstLeft.data(), firstRight.data(), 512);
        other.processDeterministic(secondLeft.data(), secondRight.data(), 512);
        // Each block must match sample for sample in both channels.
        ASSERT_EQ(firstLeft, secondLeft) << block;
        ASSERT_EQ(firstRight, secondRight) << block;
    }
    // A non-silent last block keeps the comparison from passing on silence alone.
    EXPECT_NE(firstLeft, std::vector<float>(512, 0.0f));
}

// A minute of playback with loop wraps, seeks, transport posts and a schedule swap: the render
// core, through the device callback and the test worker hook, neither allocates, frees nor
// locks.
TEST_F(DeterministicProcessing, ARenderedMinuteAllocatesNothingAndTakesNoLock)
{
    Song s = song(8);
    s.tracks.push_back(track("lead", "Lead", "fx"));
    Track second = track("pad", "Pad", "pad fx");
    second.role = 6;
    Track kick = track("kick", "Kick", "");
    kick.role = 0;
    // Notes on every beat, so the role voices, the chases at each seek and loop wrap and the
    // scheduled MIDI all run inside the measured minute.
    for (std::int64_t beat = 0; beat < 32; ++beat)
    {
        Note n;
        n.start = beat * 960;
        n.length = 720;
        n.velocity = 100;
        n.id = "k" + std::to_string(beat);
        n.pitch = 36;
        kick.notes.push_back(n);
        n.id = "l" + std::to_string(beat);
        n.pitch = 60 + static_cast<std::int32_t>(beat % 12);
        s.tracks[0].notes.push_back(n);
        n.id = "p" + std::to_string(beat);
        n.length = 1'900;
        n.pitch = 48 + static_cast<std::int32_t>(beat % 5);
        second.notes.push_back(n);
    }
    s.tracks.push_back(kick);
    Send send;
    send.id = "to verb";
    send.targetId = "verb";
    second.sends.push_back(send);
    s.tracks.push_back(second);
    RoutingNode verb;
    verb.id = "verb";
    verb.name = "Verb";
    verb.type = 1;
    s.routingNodes.push_back(verb);
    settings["pad fx"].latency = 120;
    load(s);
    script("fx")->add = 0.1f;
    engine->setMetronomeEnabled(true);
    double counter = 1.0;
    // The engine's clock is replaced by one the loop advances by 0.01 s per block, which is 480
    // frames at 48 kHz.
    impl->counterSeconds = [&counter] { return counter; };

    std::vector<float> l(480);
    std::vector<float> r(480);
    std::array<float*, 2> outputs { l.data(), r.data() };
    const juce::AudioIODeviceCallbackContext context {};
    std::size_t allocations = 0;
    std::size_t deletes = 0;
    std::size_t locks = 0;
    // The counters live only inside this call, so the posts, the schedule copy and the loop itself
    // are not counted.
    const auto measure = [&](const std::function<void()>& audio)
    {
        AllocationCounter allocationCounter;
        LockCounter lockCounter;
        audio();
        allocations += allocationCounter.allocations();
        deletes += allocationCounter.deletes();
        locks += lockCounter.locks();
    };

    post(0, true, true, true, 48000, 96000);
    for (int block = 0; block < 6000; ++block) // 60 s of 480-frame blocks
    {
        // Blocks 500, 1500 and so on post a new position; block 500 posts 240000 % 150000 = 90000.
        if (block % 1000 == 500)
            post(block * 480 % 150000, true);
        if (block == 3000)
        {
            // The current schedule is copied under the engine mutex, outside any measurement, and
            // the copy, one generation newer, is posted for the render side to take up.
            std::shared_ptr<const ArrangementEngine::PreparedSchedule::Data> current;
            {
                const std::lock_guard lock(impl->engineMutex);
                current = impl->currentSchedule;
            }
            auto swapped = std::make_shared<ArrangementEngine::PreparedSchedule::Data>(*current);
            swapped->generation = current->generation + 1;
            ASSERT_TRUE(impl->postSchedule(swapped));
        }
        counter += 0.01;
        // Even blocks go through the device callback, odd ones through the test hook.
        if (block % 2 == 0)
            measure([&]
                    { impl->audioDeviceIOCallbackWithContext(nullptr, 0, outputs.data(), 2, 480, context); });
        else
            measure([&] { engine->processTestAudioBlock(l.data(), r.data(), 480); });
    }
    EXPECT_EQ(engine->failureMessage(), "");
    // The applied generation shows the render side took up the swapped copy.
    EXPECT_EQ(impl->appliedScheduleGeneration.load(), impl->scheduleGenerationCounter + 1);
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(deletes, 0U);
    EXPECT_EQ(locks, 0U);
    // Both paths count as render callbacks, 6000 in all.
    EXPECT_EQ(impl->renderCallbacks.load(), 6000U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
