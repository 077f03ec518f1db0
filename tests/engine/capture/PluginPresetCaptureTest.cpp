/*
 * Tests how the arrangement engine saves a live effect's state as a preset and confirms that audio
 * has applied a change. StateProcessor reports and accepts its state through a string it shares
 * with the fixture, so a test can change the plug-in's bytes and later see what a restore wrote
 * back. Each fixture test loads a one-effect song and then captures or restores through the engine
 * or its Impl. It then inspects the revision counter, the captured-state map, the notices, and the
 * request and acknowledgement counters of the audio handshake.
 */
#include "../ArrangementEngineTestAccess.h"
#include "../EngineTestSongs.h"
#include "../graph/TestProcessor.h"

#include "engine/capture/PresetCaptureWait.h"
#include "engine/device/FakeAudioDevice.h"
#include "instruments/DisplayNames.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// An effect whose state is a byte string the test chooses.
class StateProcessor final : public tests::TestProcessor
{
public:
    // The string is shared with the fixture rather than owned, so writes from setStateInformation
    // are visible to the test after the engine restores a state.
    explicit StateProcessor(std::shared_ptr<std::string> shared)
        : tests::TestProcessor({})
        , bytes(std::move(shared))
    {
    }
    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = "Echo";
    }
    const juce::String getName() const override { return "Echo"; }
    void getStateInformation(juce::MemoryBlock& data) override
    {
        // Returns the shared bytes verbatim, so a capture reflects whatever the test last assigned
        // to them.
        data.replaceAll(bytes->data(), bytes->size());
    }
    void setStateInformation(const void* data, int size) override
    {
        bytes->assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

private:
    std::shared_ptr<std::string> bytes;
};

// Copies the lead-track song and appends one effect with id "fx", the slot every test addresses as
// ("lead", "fx").
Song songWithEffect()
{
    Song song = tests::leadTrackSong();
    Track& track = song.tracks.front();
    track.trackKind = 1;
    PluginState effect;
    effect.id = "fx";
    effect.name = "Echo";
    effect.format = "Quillvane";
    effect.identifier = "quillvane.test";
    track.effects.push_back(effect);
    return song;
}

class PluginPresetCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every plug-in the engine instantiates, whatever its PluginState, becomes a
        // StateProcessor over the same shared string.
        impl.processorFactory = [this](const PluginState&, bool) -> std::unique_ptr<juce::AudioPluginInstance>
        { return std::make_unique<StateProcessor>(bytes); };
    }

    // Declared first so it is constructed before the engine and destroyed after it; impl must stay
    // after engine because it is bound to the object that engine owns.
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<std::string> bytes = std::make_shared<std::string>("knob=3");
    std::unique_ptr<ArrangementEngine> engine = std::make_unique<ArrangementEngine>();
    ArrangementEngine::Impl& impl = ArrangementEngineTestAccess::impl(*engine);
};

TEST(PresetCaptureWait, TwiceTheBlockPlusOneHundredMillisecondsWithinLimits)
{
    // The wait is twice the block in milliseconds plus 100, rounded up and capped. 2 × 512 / 48000
    // s is 21.3 ms, giving 122. 2 × 8192 / 8000 s is 2048 ms, giving 2148. 32 frames at 192 kHz
    // add 0.33 ms, giving 101. A million frames hit the 2500 ceiling.
    EXPECT_EQ(presetCaptureWaitMilliseconds(512, 48000.0), 122);
    EXPECT_EQ(presetCaptureWaitMilliseconds(8192, 8000.0), 2148);
    EXPECT_EQ(presetCaptureWaitMilliseconds(32, 192000.0), 101);
    EXPECT_EQ(presetCaptureWaitMilliseconds(1'000'000, 8000.0), 2500);
}

TEST_F(PluginPresetCapture, ABuiltInIsCapturedWithoutHandshakeAndOnlyChangesCount)
{
    engine->loadSong(songWithEffect(), false, 48000.0);
    // Capturing a built-in stores the state Base64-encoded, bumps the revision once and leaves the
    // handshake request counter at zero.
    const PluginState first = engine->capturePluginPreset("lead", "fx");
    EXPECT_EQ(first.state, juce::Base64::toBase64("knob=3", 6).toStdString());
    EXPECT_EQ(impl.pluginStateRevision, 1u);
    EXPECT_EQ(impl.presetCaptureRequest.load(), 0u);
    // A second capture of unchanged bytes returns an equal state and does not bump the revision
    // again.
    EXPECT_EQ(engine->capturePluginPreset("lead", "fx"), first);
    EXPECT_EQ(impl.pluginStateRevision, 1u);
    ASSERT_EQ(impl.capturedPluginStates.size(), 1u);
    EXPECT_EQ(impl.capturedPluginStates.at({ "lead", "fx" }), first);

    EXPECT_EQ(failure([&] { engine->capturePluginPreset("lead", "other"); }),
              "The requested live plug-in slot is missing or bypassed.");
}

TEST_F(PluginPresetCapture, StatesUpToSixteenMebibytes)
{
    engine->loadSong(songWithEffect(), false, 48000.0);
    // Exactly 16 × 1024 × 1024 bytes is accepted; one more byte is refused and leaves the captured
    // map and the revision as they were.
    bytes->assign(16u * 1024u * 1024u, 'x');
    EXPECT_EQ(failure([&] { engine->capturePluginPreset("lead", "fx"); }), "accepted");
    const PluginStateMap mapBefore = impl.capturedPluginStates;
    bytes->push_back('y');
    EXPECT_EQ(failure([&] { engine->capturePluginPreset("lead", "fx"); }),
              "The live plug-in preset exceeds 16 MiB.");
    EXPECT_EQ(impl.capturedPluginStates, mapBefore);
    EXPECT_EQ(impl.pluginStateRevision, 1u);
}

TEST_F(PluginPresetCapture, DiscardingRestoresTheSavedStateOrSaysItCannot)
{
    engine->loadSong(songWithEffect(), false, 48000.0);
    // Restoring before any capture has nothing to return to, so it posts exactly one notice naming
    // the effect.
    impl.restoreSavedPluginPreset("lead", "fx"); // nothing saved yet
    ASSERT_EQ(impl.streamingNotices.size(), 1u);
    EXPECT_EQ(
        impl.streamingNotices[0],
        pluginDisplayName(songWithEffect().tracks[0].effects[0]) +
            " could not return to its settings from before the discarded change. Reopen the project to hear "
            "them.");

    engine->capturePluginPreset("lead", "fx");
    *bytes = "knob=9";
    // After a capture, restoring writes the saved "knob=3" back through setStateInformation and
    // adds no notice.
    impl.restoreSavedPluginPreset("lead", "fx");
    EXPECT_EQ(*bytes, "knob=3");
    EXPECT_EQ(impl.streamingNotices.size(), 1u);
}

TEST_F(PluginPresetCapture, TheHandshakeWaitsForARenderedBlock)
{
    AudioDeviceSettings retained;
    retained.bufferSize = 512;
    engine->setRetainedDeviceSettings(retained);
    // Refused before a song is loaded, since there is no graph to render yet.
    EXPECT_EQ(failure([&] { engine->setSyntheticPresetCapture(true); }),
              "Synthetic preset capture requires a loaded render-only test graph.");
    engine->loadSong(songWithEffect(), false, 48000.0);
    // The retained buffer size of 512 at the song's 48 kHz makes an unanswered request wait 122
    // ms.
    engine->setSyntheticPresetCapture(true);

    // No block is rendered: the handshake gives up (after presetCaptureWaitMilliseconds, whose
    // figures are checked above) with its request unanswered.
    EXPECT_EQ(failure([&] { impl.confirmAudioApplied(); }),
              "Audio did not finish applying this plug-in change. The previous preset is retained; retry "
              "when audio "
              "is running, or close this window to discard the change.");
    EXPECT_LT(impl.presetCaptureAcknowledged.load(), impl.presetCaptureRequest.load());

    // Blocks rendered only once the handshake has asked: it accepts because it waited for one.
    // A buffer this long gives the handshake its longest wait (2.5 s), so that a machine too
    // busy to run the audio thread at once does not make it give up.
    impl.retainedSettings.bufferSize = 192'000;
    ASSERT_EQ(presetCaptureWaitMilliseconds(192'000, 48000.0), 2500);
    const std::uint64_t asked = impl.presetCaptureRequest.load();
    std::atomic<bool> running { true };
    std::thread audio(
        [&]
        {
            // Renders nothing until the handshake raises the request counter past the value read
            // before confirming, so any acknowledged block was rendered after the request.
            while (impl.presetCaptureRequest.load() == asked)
                std::this_thread::yield();
            std::array<float, 256> left {};
            std::array<float, 256> right {};
            while (running.load())
                engine->processTestAudioBlock(left.data(), right.data(), 256);
        });
    EXPECT_EQ(failure([&] { impl.confirmAudioApplied(); }), "accepted");
    // Stopped only after the confirm returns, then joined before the counters are compared.
    running.store(false);
    audio.join();
    EXPECT_GE(impl.presetCaptureAcknowledged.load(), impl.presetCaptureRequest.load());
}

TEST_F(PluginPresetCapture, AStoppedDeviceCannotConfirm)
{
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    engine->installSyntheticDeviceType(std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    engine->loadSong(songWithEffect(), true, 44100.0);
    // With the device closed, confirmation fails with a reconnect message instead of waiting for a
    // block.
    impl.deviceManager.closeAudioDevice();
    EXPECT_EQ(
        failure([&] { impl.confirmAudioApplied(); }),
        "Audio stopped before this plug-in change could be saved. Reconnect audio and retry, or close this "
        "window to discard the change.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
