/*
 * Tests the fake audio device type and device. The type offers a single output-only device whose
 * open, start, stop, close and destruction are counted in a `FakeAudioDeviceState` shared between
 * the type and every device it creates. `RecordingCallback` writes each start and stop notice into
 * one shared log, so the tests can check the order in which callbacks are stopped and started.
 * Each test gets fresh state, type, log and two callbacks from the fixture.
 */
#include "engine/device/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane_test
{
namespace QUILLVANE_FILE_LOCAL
{

// Records the calls a device makes, in order.
struct RecordingCallback final : juce::AudioIODeviceCallback
{
    // Keeps a reference to `journal`, so the vector must outlive the callback; the fixture meets
    // this by declaring `log` before both callbacks.
    RecordingCallback(std::vector<std::string>& journal, std::string name)
        : log(journal)
        , label(std::move(name))
    {
    }
    // Audio blocks are ignored; only start and stop notices matter to these tests.
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const*, int, int,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override { log.push_back(label + " start"); }
    void audioDeviceStopped() override { log.push_back(label + " stop"); }

    std::vector<std::string>& log;
    std::string label;
};

// Builds a channel mask with bits 0 to count - 1 set; for example, channels(2) sets bits 0 and 1
// (value 3), and channels(1) sets only bit 0.
juce::BigInteger channels(int count)
{
    juce::BigInteger set;
    set.setRange(0, count, true);
    return set;
}

class FakeAudioDeviceTest : public ::testing::Test
{
protected:
    // Hands the raw pointer from `createDevice` to a unique_ptr, so a null result stays null and
    // any device made is destroyed with the test.
    std::unique_ptr<juce::AudioIODevice> create()
    {
        return std::unique_ptr<juce::AudioIODevice>(type.createDevice(FakeAudioDevice::deviceName, {}));
    }

    // Declared before `type` because members are built in declaration order and `type` is built
    // from this pointer.
    std::shared_ptr<FakeAudioDeviceState> state = std::make_shared<FakeAudioDeviceState>();
    FakeAudioDeviceType type { state };
    std::vector<std::string> log;
    RecordingCallback first { log, "first" };
    RecordingCallback second { log, "second" };
};

TEST_F(FakeAudioDeviceTest, OffersOneOutputOnlyStereoDevice)
{
    EXPECT_EQ(type.getTypeName(), "Windows Audio");
    EXPECT_EQ(type.getDeviceNames(false), juce::StringArray(FakeAudioDevice::deviceName));
    EXPECT_TRUE(type.getDeviceNames(true).isEmpty());
    EXPECT_EQ(type.getDefaultDeviceIndex(true), -1);
    EXPECT_EQ(type.getDefaultDeviceIndex(false), 0);
    // An unknown output name, or any non-empty input name, is expected to yield no device.
    EXPECT_EQ(type.createDevice("Speakers", {}), nullptr);
    EXPECT_EQ(type.createDevice(FakeAudioDevice::deviceName, "Microphone"), nullptr);
    const auto device = create();
    ASSERT_NE(device, nullptr);
    // Before any open, the device is expected to report 8000 Hz and 64 samples.
    EXPECT_EQ(device->getCurrentSampleRate(), 8000.0);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 64);
}

TEST_F(FakeAudioDeviceTest, OpensOnlyForStereoOutputWithoutInputs)
{
    const auto device = create();
    // Asking for an input, or for mono output, is refused with the same message, and failed opens
    // leave the open count at zero.
    EXPECT_EQ(device->open(channels(1), channels(2), 48000.0, 64), "The fixture is output-only stereo.");
    EXPECT_EQ(device->open({}, channels(1), 48000.0, 64), "The fixture is output-only stereo.");
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(state->openCount, 0);

    EXPECT_EQ(device->open({}, channels(2), 48000.0, 64), "");
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ(state->openCount, 1);
    EXPECT_EQ(state->currentDevice, device.get());
}

TEST_F(FakeAudioDeviceTest, ANewStartStopsTheOldCallbackFirst)
{
    const auto device = create();
    device->start(&first);
    // Starting a closed device is expected to register nothing.
    EXPECT_EQ(state->startCount, 0); // closed: nothing registered
    ASSERT_EQ(device->open({}, channels(2), 44100.0, 256), "");
    device->start(&first);
    device->start(&second);
    // The second start must stop `first` before `second` is told it is starting.
    EXPECT_EQ(log, (std::vector<std::string> { "first start", "first stop", "second start" }));
    EXPECT_EQ(state->startCount, 2);
    EXPECT_EQ(state->callback, &second);
    EXPECT_TRUE(device->isPlaying());
}

// The same callback started again is stopped and started anew, and both starts count; a null
// callback only stops the registered one.
TEST_F(FakeAudioDeviceTest, ARestartOrANullCallbackStopsTheRegisteredOneFirst)
{
    const auto device = create();
    ASSERT_EQ(device->open({}, channels(2), 44100.0, 256), "");
    device->start(&first);
    device->start(&first);
    EXPECT_EQ(log, (std::vector<std::string> { "first start", "first stop", "first start" }));
    EXPECT_EQ(state->startCount, 2);
    EXPECT_EQ(state->callback, &first);

    device->start(nullptr);
    EXPECT_EQ(log.back(), "first stop");
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(state->startCount, 2);
    EXPECT_EQ(state->callback, nullptr);
    device->stop(); // nothing registered: nothing to tell
    EXPECT_EQ(log.size(), 4u);
}

// Resetting the unique_ptr runs the destructor, which must stop the playing callback exactly once
// and count one close.
TEST_F(FakeAudioDeviceTest, DestroyingAPlayingDeviceStopsItOnceAndCountsOneClose)
{
    auto device = create();
    ASSERT_EQ(device->open({}, channels(2), 44100.0, 64), "");
    device->start(&first);
    device.reset();
    EXPECT_EQ(log, (std::vector<std::string> { "first start", "first stop" }));
    EXPECT_EQ(state->closeCount, 1);
    EXPECT_EQ(state->callback, nullptr);
    EXPECT_EQ(state->currentDevice, nullptr);
}

// Opening `newer` makes it the current device, so stopping and closing `older` must not touch the
// callback that `newer` registered.
TEST_F(FakeAudioDeviceTest, AnOlderDeviceLeavesTheCurrentOnesCallbackAlone)
{
    const auto older = create();
    const auto newer = create();
    ASSERT_EQ(older->open({}, channels(2), 44100.0, 64), "");
    ASSERT_EQ(newer->open({}, channels(2), 44100.0, 64), "");
    EXPECT_EQ(state->currentDevice, newer.get());
    newer->start(&first);
    older->stop();
    older->close();
    EXPECT_EQ(state->callback, &first);
    EXPECT_EQ(state->currentDevice, newer.get());
    EXPECT_EQ(state->closeCount, 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane_test
