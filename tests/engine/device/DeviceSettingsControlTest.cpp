/*
 * Drives the engine's audio device settings from end to end with fake devices. It covers which
 * inputs and outputs are listed, how a chosen input is kept by name or id, and what happens when a
 * new output opens, fails or is held back. Inputs come from the fixture's inputs vector through
 * the engine's endpoint provider. Outputs come from a switchable synthetic type whose shared state
 * a test can change after installing it. A failed switch must reopen the previous output with the
 * same song, transport, captured plug-in states and input routes; only when that also fails is the
 * engine left unloaded.
 */
#include "../ArrangementEngineTestAccess.h"
#include "../EngineTestSongs.h"
#include "../graph/TestProcessor.h"
#include "SwitchableOutputDevices.h"

#include "engine/device/FakeAudioDevice.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// Builds an input endpoint whose channels are named by inputChannelNames, so channel indices 0 to
// channels - 1 exist.
AudioInputEndpoint input(std::string name, std::string id, std::int32_t channels)
{
    AudioInputEndpoint made;
    made.name = std::move(name);
    made.id = std::move(id);
    made.channelNames = inputChannelNames(channels);
    return made;
}

// Settings for one output with a 256-sample buffer; input name, id and channels stay empty unless
// given.
AudioDeviceSettings settingsFor(std::string output, std::vector<std::int32_t> channels = {},
                                std::string inputName = {}, std::string inputId = {})
{
    AudioDeviceSettings settings;
    settings.outputDeviceName = std::move(output);
    settings.bufferSize = 256;
    settings.inputDeviceName = std::move(inputName);
    settings.inputEndpointId = std::move(inputId);
    settings.inputChannels = std::move(channels);
    return settings;
}

// Builds a fresh, unloaded engine per test; each test installs its own devices and songs.
class DeviceSettingsControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<ArrangementEngine>();
        impl = &ArrangementEngineTestAccess::impl(*engine);
        // The provider returns inputs as it is at each call, so tests assign it before asking for
        // endpoints.
        impl->inputEndpointProvider = [this] { return inputs; };
    }

    // The installed type keeps the shared outputs state, so later edits such as marking an output
    // failing reach it.
    void installOutputs(std::vector<std::string> names)
    {
        outputs->names = std::move(names);
        engine->installSyntheticDeviceType(std::make_unique<tests::SwitchableOutputType>(outputs));
    }

    // Empty unless a device exists and is open, so a closed device never counts as current.
    [[nodiscard]] std::string currentOutput() const
    {
        juce::AudioIODevice* device = impl->deviceManager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() ? device->getName().toStdString() : std::string {};
    }

    // Declared before engine, so the JUCE GUI initialiser is built before it and destroyed after
    // it.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> engine;
    ArrangementEngine::Impl* impl = nullptr;
    std::vector<AudioInputEndpoint> inputs;
    std::shared_ptr<tests::SwitchableOutputState> outputs = std::make_shared<tests::SwitchableOutputState>();
};

TEST_F(DeviceSettingsControl, InjectedInputsAreRenamedAndNamedInputsStoreTheirId)
{
    // Ghost has no id and is dropped; the second Mic is listed as Mic (2).
    inputs = { input("Mic", "alsa:first", 2), input("Mic", "alsa:second", 2), input("Ghost", "", 2) };
    const std::vector<AudioInputEndpoint> listed = engine->audioInputEndpoints();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Mic");
    EXPECT_EQ(listed[1].name, "Mic (2)");

    // Choosing by name alone stores the matching endpoint's id and marks a device as chosen.
    engine->setAudioDeviceSettings(settingsFor({}, { 0, 1 }, "Mic"));
    AudioDeviceSettings retained = engine->audioDeviceSettings();
    EXPECT_EQ(retained.inputDeviceName, "Mic");
    EXPECT_EQ(retained.inputEndpointId, "alsa:first");
    EXPECT_EQ(retained.inputChannels, (std::vector<std::int32_t> { 0, 1 }));
    EXPECT_TRUE(impl->deviceChosen);

    // An id finds its endpoint under its current name.
    engine->setAudioDeviceSettings(settingsFor({}, { 1 }, "Old name", "alsa:second"));
    EXPECT_EQ(engine->audioDeviceSettings().inputDeviceName, "Mic (2)");

    // Without channels the input is forgotten.
    engine->setAudioDeviceSettings(settingsFor({}, {}, "Mic", "alsa:first"));
    retained = engine->audioDeviceSettings();
    EXPECT_TRUE(retained.inputDeviceName.empty());
    EXPECT_TRUE(retained.inputEndpointId.empty());
}

TEST_F(DeviceSettingsControl, RefusedInputsLeaveTheRetainedSettings)
{
    inputs = { input("Mic", "alsa:first", 2) };
    // The baseline is Mic with channel 1, which every refusal below must leave unchanged.
    engine->setAudioDeviceSettings(settingsFor({}, { 1 }, "Mic"));
    const AudioDeviceSettings before = engine->audioDeviceSettings();
    struct Case
    {
        AudioDeviceSettings settings;
        std::string message;
    };
    // Channel 2 does not exist on a two-channel Mic, Line is unknown, the id matches no endpoint,
    // 1, 0 is out of order, and Nowhere is not an output.
    const Case cases[] = {
        { settingsFor({}, { 2 }, "Mic"), "The selected physical audio input is unavailable." },
        { settingsFor({}, { 0 }, "Line"),
          "The input name is unavailable or ambiguous. Choose its exact device again in Audio Settings." },
        { settingsFor({}, { 0 }, "Mic", "wasapi:{0.0.1.00000000}"),
          "The selected audio input is not connected. Choose it again in Audio Settings." },
        { settingsFor({}, { 1, 0 }, "Mic"),
          "Audio input channels must be unique, ascending physical indices from 0 to 127." },
        { settingsFor("Nowhere"), "The selected audio output is not connected." },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(failure([&] { engine->setAudioDeviceSettings(c.settings); }), c.message);
        EXPECT_EQ(engine->audioDeviceSettings(), before);
    }
}

TEST_F(DeviceSettingsControl, ASyntheticTypeReplacesEveryOtherAndNeedsAnEmptyEngine)
{
    // Only the fake type's one device remains, with its three rates and two buffer sizes.
    auto fake = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    engine->installSyntheticDeviceType(std::make_unique<quillvane_test::FakeAudioDeviceType>(fake));
    const std::vector<AudioOutputEndpoint> endpoints = engine->audioEndpoints();
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].deviceName, quillvane_test::FakeAudioDevice::deviceName);
    EXPECT_EQ(endpoints[0].sampleRates, (std::vector<double> { 8000.0, 44100.0, 48000.0 }));
    EXPECT_EQ(endpoints[0].bufferSizes, (std::vector<std::int32_t> { 64, 256 }));

    // A loaded song, even one loaded with false, makes the engine non-empty, so any further
    // install, nullptr included, is refused.
    engine->loadSong(tests::leadTrackSong(), false, 48000.0);
    EXPECT_EQ(
        failure(
            [&]
            { engine->installSyntheticDeviceType(std::make_unique<tests::SwitchableOutputType>(outputs)); }),
        "A synthetic device type requires an empty engine.");
    EXPECT_EQ(failure([&] { engine->installSyntheticDeviceType(nullptr); }),
              "A synthetic device type requires an empty engine.");
    EXPECT_EQ(engine->audioEndpoints().size(), 1u);
}

TEST_F(DeviceSettingsControl, RetainedSettingsNeedAnUnloadedEngineAndAnInputName)
{
    // Channels without an input name or id are refused.
    EXPECT_EQ(failure([&] { engine->setRetainedDeviceSettings(settingsFor({}, { 0 })); }),
              "Retained input channels require an endpoint name or identity.");
    engine->setRetainedDeviceSettings(settingsFor("Steady output"));
    EXPECT_EQ(impl->retainedSettings.outputDeviceName, "Steady output");
    engine->loadSong(tests::leadTrackSong(), false, 48000.0);
    // Once a song is loaded, retained settings can no longer change.
    EXPECT_EQ(failure([&] { engine->setRetainedDeviceSettings(settingsFor({})); }),
              "Retained device settings require an unloaded engine with no live output.");
}

TEST_F(DeviceSettingsControl, ALoadOpensTheRetainedOutputAtTheRetainedBuffer)
{
    installOutputs({ "Steady output", "Other output" });
    AudioDeviceSettings wanted = settingsFor("Other output");
    wanted.bufferSize = 64;
    wanted.sampleRate = 44100.0;
    // The retained 44100 rate and 64-sample buffer win over the 48000 passed to loadSong, and the
    // engine runs at the device rate.
    engine->setRetainedDeviceSettings(wanted);
    engine->loadSong(tests::leadTrackSong(), true, 48000.0);
    EXPECT_EQ(currentOutput(), "Other output");
    const AudioDeviceSettings current = engine->audioDeviceSettings();
    EXPECT_EQ(current.bufferSize, 64);
    EXPECT_EQ(current.sampleRate, 44100.0);
    EXPECT_EQ(engine->sampleRate(), 44100.0);
}

TEST_F(DeviceSettingsControl, ANewOutputOnAPlayingEngineReconnectsTheSameSong)
{
    installOutputs({ "Steady output", "Other output" });
    engine->loadSong(tests::leadTrackSong(), true, 48000.0);
    ASSERT_EQ(currentOutput(), "Steady output");

    // Switching outputs while loaded reconnects with the same song; the buffer is settingsFor's
    // 256.
    engine->setAudioDeviceSettings(settingsFor("Other output"));
    EXPECT_TRUE(engine->isLoaded());
    EXPECT_EQ(currentOutput(), "Other output");
    EXPECT_EQ(engine->audioDeviceSettings().bufferSize, 256);
    ASSERT_EQ(impl->engineSong.tracks.size(), 1u);
    EXPECT_EQ(impl->engineSong.tracks[0].id, "lead");
}

// A reload of an unchanged song takes every node's prepared material over from the schedule it
// replaces; a reconnect, which is how the user starts afresh, prepares every node again.
TEST_F(DeviceSettingsControl, AReconnectPreparesEveryNodeAgainWhereAReloadTakesThemOver)
{
    installOutputs({ "Steady output" });
    const Song song = tests::leadTrackSong();
    // Counts the node positions whose event buffers two schedules share.
    const auto shared =
        [](const ArrangementEngine::PreparedScheduleData& a, const ArrangementEngine::PreparedScheduleData& b)
    {
        std::size_t count = 0;
        for (std::size_t node = 0; node < a.tracks.size() && node < b.tracks.size(); ++node)
            count += a.tracks[node].events.sharesBufferWith(b.tracks[node].events) ? 1 : 0;
        return count;
    };
    engine->loadSong(song, true, 44100.0);
    const auto loaded = impl->currentSchedule;
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->tracks.size(), 2u); // the track and the master

    // Reloading the same song takes over both nodes' event buffers.
    engine->loadSong(song, true, 44100.0);
    const auto reloaded = impl->currentSchedule;
    EXPECT_EQ(shared(*reloaded, *loaded), 2u);

    // A reconnect rebuilds every node, so it shares no buffer with the reload.
    ASSERT_TRUE(engine->reconnect());
    EXPECT_EQ(shared(*impl->currentSchedule, *reloaded), 0u);
}

TEST_F(DeviceSettingsControl, AFailingNewOutputGivesWayToThePreviousOne)
{
    installOutputs({ "Steady output", "Broken output" });
    outputs->failing.insert("Broken output");
    engine->loadSong(tests::leadTrackSong(), true, 48000.0);
    const AudioDeviceSettings before = impl->retainedSettings;
    // With a loop of 0.5 to 3.0 s, a seek to 1 s and play, one 64-frame callback moves the heard
    // position past 1 s.
    engine->setLoop(true, 0.5, 3.0);
    engine->seek(1.0);
    engine->play();
    std::array<float, 64> left {};
    std::array<float, 64> right {};
    float* channels[] = { left.data(), right.data() };
    // Calling the device callback directly renders 64 frames into the two channel buffers.
    impl->audioDeviceIOCallbackWithContext(nullptr, 0, channels, 2, 64, {});
    const double heard = engine->positionSeconds();
    ASSERT_GT(heard, 1.0);

    // The broken output throws its own message, and the engine reopens Steady output with its
    // retained settings and song unchanged.
    EXPECT_EQ(failure([&] { engine->setAudioDeviceSettings(settingsFor("Broken output")); }),
              "Broken output refused to open.");
    EXPECT_TRUE(engine->isLoaded());
    EXPECT_EQ(currentOutput(), "Steady output");
    EXPECT_EQ(impl->retainedSettings, before);
    ASSERT_EQ(impl->engineSong.tracks.size(), 1u);
    EXPECT_EQ(impl->engineSong.tracks[0].id, "lead");
    // The same musical position (to a tick), loop and running state.
    const TransportState& staging = impl->stagingTransport;
    EXPECT_TRUE(staging.running);
    EXPECT_TRUE(staging.loopEnabled);
    // 0.5 s and 3.0 s at 48000 are samples 24,000 and 144,000.
    EXPECT_EQ(staging.loopStart, 24000);
    EXPECT_EQ(staging.loopEnd, 144000);
    // The restored position matches the heard one within 1 ms.
    EXPECT_NEAR(static_cast<double>(staging.position) / 48000.0, heard, 0.001);
}

TEST_F(DeviceSettingsControl, TheFallbackKeepsCapturedPluginStates)
{
    installOutputs({ "Steady output", "Broken output" });
    outputs->failing.insert("Broken output");
    Song song = tests::leadTrackSong();
    PluginState effect;
    effect.id = "fx";
    effect.name = "Echo";
    effect.format = "Quillvane";
    effect.identifier = "quillvane.test";
    song.tracks[0].effects.push_back(effect);
    // Every effect is built as a TestProcessor, so the song loads with no external plug-in.
    impl->processorFactory = [](const PluginState&, bool) -> std::unique_ptr<juce::AudioPluginInstance>
    { return std::make_unique<tests::TestProcessor>(tests::TestProcessorSettings {}); };
    engine->loadSong(song, true, 48000.0);
    PluginState captured = effect;
    captured.state = "AAEC";
    // A captured state recorded for lead's fx must be carried into the song the fallback reloads.
    impl->capturedPluginStates = { { { "lead", "fx" }, captured } };

    EXPECT_EQ(failure([&] { engine->setAudioDeviceSettings(settingsFor("Broken output")); }),
              "Broken output refused to open.");
    EXPECT_EQ(currentOutput(), "Steady output");
    ASSERT_EQ(impl->engineSong.tracks.size(), 1u);
    ASSERT_EQ(impl->engineSong.tracks[0].effects.size(), 1u);
    // The fallback song holds the captured state, not the one first loaded.
    EXPECT_EQ(impl->engineSong.tracks[0].effects[0], captured);
}

TEST_F(DeviceSettingsControl, AFailingNewOutputGivesWayToThePreviousOneWithItsInputRoutes)
{
    installOutputs({ "Steady output", "Broken output" });
    outputs->failing.insert("Broken output");
    outputs->inputs = { { "Mic", 2 } };
    inputs = { input("Mic", "alsa:mic", 2) };
    // Steady output with Mic channels 0 and 1 is retained before loading, so the load opens those
    // inputs.
    engine->setAudioDeviceSettings(settingsFor("Steady output", { 0, 1 }, "Mic"));
    Song song = tests::leadTrackSong();
    Track voice;
    voice.id = "voice";
    voice.name = "Voice";
    voice.trackKind = 1;
    song.tracks.push_back(voice);
    engine->loadSong(song, true, 48000.0);
    ASSERT_EQ(impl->openInputChannels, (std::vector<int> { 0, 1 }));
    const std::vector<AudioInputRoute> routes = { { "voice", 0, 1, true } };
    engine->setAudioInputRoutes(routes);

    EXPECT_EQ(failure(
                  [&] {
                      engine->setAudioDeviceSettings(settingsFor("Broken output", { 0, 1 }, "Mic"));
                  }),
              "Broken output refused to open.");
    EXPECT_EQ(currentOutput(), "Steady output");
    // The fallback reopens the same input channels and keeps the routes and the retained input.
    EXPECT_EQ(impl->openInputChannels, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(impl->currentInputRoutes, routes);
    const AudioDeviceSettings kept = engine->audioDeviceSettings();
    EXPECT_EQ(kept.inputEndpointId, "alsa:mic");
    EXPECT_EQ(kept.inputDeviceName, "Mic");
}

TEST_F(DeviceSettingsControl, AReconnectKeepsTheLiveStatesOfTrackBusAndMasterPlugIns)
{
    installOutputs({ "Steady output", "Other output" });
    const auto effect = [](const std::string& id)
    {
        PluginState state;
        state.id = id;
        state.name = "Echo";
        state.format = "Quillvane";
        state.identifier = "quillvane.test";
        return state;
    };
    Song song = tests::leadTrackSong();
    song.tracks[0].effects.push_back(effect("fx"));
    song.tracks[0].outputTarget = "B";
    RoutingNode bus;
    bus.id = "B";
    bus.name = "Bus";
    bus.effects.push_back(effect("busfx"));
    song.routingNodes.push_back(bus);
    song.masterEffects.push_back(effect("masterfx"));
    // The newest processor of each slot, as the engine made it, and how many it made.
    std::map<std::string, tests::TestProcessor*> made;
    std::map<std::string, int> instances;
    // Records the newest processor and a creation count per slot id, so each reload's fresh
    // instance can be checked.
    impl->processorFactory = [&](const PluginState& state, bool) -> std::unique_ptr<juce::AudioPluginInstance>
    {
        auto processor = std::make_unique<tests::TestProcessor>(tests::TestProcessorSettings {});
        made[state.id] = processor.get();
        ++instances[state.id];
        return processor;
    };
    engine->loadSong(song, true, 48000.0);

    // The user turns a knob in each plug-in's live window, which saves it.
    const struct
    {
        std::string owner;
        std::string slot;
        std::string knob;
    } turned[] = { { "lead", "fx", "track knob" },
                   { "B", "busfx", "bus knob" },
                   { "", "masterfx", "master knob" } };
    for (const auto& change : turned)
    {
        ASSERT_EQ(made.count(change.slot), 1u) << change.slot;
        // Writing the knob bytes into the live processor and capturing a preset saves them as the
        // slot's state.
        made[change.slot]->setStateInformation(change.knob.data(), static_cast<int>(change.knob.size()));
        (void)engine->capturePluginPreset(change.owner, change.slot);
    }
    const auto before = instances;

    engine->setAudioDeviceSettings(settingsFor("Other output"));
    ASSERT_EQ(currentOutput(), "Other output");
    for (const auto& change : turned)
    {
        SCOPED_TRACE(change.slot);
        // The reconnect makes exactly one new instance per slot, and each is restored with its
        // knob text.
        ASSERT_EQ(instances[change.slot], before.at(change.slot) + 1) << "the reload makes a new instance";
        EXPECT_EQ(made[change.slot]->restored.toString().toStdString(), change.knob);
    }
}

TEST_F(DeviceSettingsControl, AnEditorThatCannotSaveHoldsTheReconnectBack)
{
    // An editor window that always reports unsaved changes; saves decides whether saving succeeds,
    // and attempts counts the calls.
    struct UnsavedWindow final : ArrangementEngine::Impl::EditorWindow
    {
        bool saves = false;
        int attempts = 0;
        bool hasUnsavedChanges() const override { return true; }
        bool saveLiveChanges() override
        {
            ++attempts;
            return saves;
        }
        void discardLiveChanges() override {}
        bool contentExists() const override { return true; }
    };
    installOutputs({ "Steady output", "Other output" });
    engine->loadSong(tests::leadTrackSong(), true, 48000.0);
    const AudioDeviceSettings before = impl->retainedSettings;
    auto window = std::make_shared<UnsavedWindow>();
    impl->editorWindows = { window };

    // When saving fails, the switch is refused after one attempt, and output, retained settings
    // and song all stay.
    EXPECT_EQ(failure([&] { engine->setAudioDeviceSettings(settingsFor("Other output")); }),
              "A plug-in could not save its current settings. Resolve the error in its editor before "
              "reconnecting audio.");
    EXPECT_EQ(window->attempts, 1);
    EXPECT_EQ(currentOutput(), "Steady output");
    EXPECT_EQ(impl->retainedSettings, before);
    EXPECT_TRUE(engine->isLoaded());

    // Saved, the change goes with the song to the new device; the reload closes the window.
    window->saves = true;
    // Once saving works, the switch goes through on the second attempt, and the reload clears the
    // editor windows.
    engine->setAudioDeviceSettings(settingsFor("Other output"));
    EXPECT_EQ(window->attempts, 2);
    EXPECT_EQ(currentOutput(), "Other output");
    EXPECT_TRUE(impl->editorWindows.empty());
}

TEST_F(DeviceSettingsControl, BothOutputsFailingReportsTheSecondError)
{
    installOutputs({ "Steady output", "Broken output" });
    engine->loadSong(tests::leadTrackSong(), true, 48000.0);
    // Both outputs fail only after the load, so the fallback fails too; the message carries the
    // fallback's error and the engine ends unloaded.
    outputs->failing = { "Steady output", "Broken output" };

    EXPECT_EQ(failure([&] { engine->setAudioDeviceSettings(settingsFor("Broken output")); }),
              "The new audio device could not start, and the previous device could not be restored: "
              "Steady output refused to open.");
    EXPECT_FALSE(engine->isLoaded());
}

TEST_F(DeviceSettingsControl, ReconnectHasNothingToDoWithoutADevice)
{
    // With no open device, before a load and after one made with false, reconnect answers false.
    EXPECT_FALSE(engine->reconnect());
    engine->loadSong(tests::leadTrackSong(), false, 48000.0);
    EXPECT_FALSE(engine->reconnect());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
