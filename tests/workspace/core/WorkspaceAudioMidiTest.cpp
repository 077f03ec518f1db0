// The Workspace's Audio / MIDI choices: the MIDI keyboard (automatic and explicit, kept in the
// layout file), the devices and recording input of the menu, and the MIDI status texts. The
// MIDI inputs are those of a synthetic session, the output the memory-only device, and the
// recorder's inputs the recorder's test devices.

#include "workspace/core/Workspace.h"

#include "workspace/dock/LayoutFile.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "engine/device/FakeAudioDevice.h"
#include "engine/take/AudioRecorderTestAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class WorkspaceAudioMidiTest : public tests::WorkspaceTest
{
protected:
    // A Workspace that is not headless (it keeps the MIDI chooser and writes the layout file),
    // without any hardware.
    std::unique_ptr<Workspace> makeWorkspace(bool headless)
    {
        auto made = std::make_unique<Workspace>(headless);
        made->engine.installSyntheticDeviceType(
            std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
        if (!headless)
            made->liveEngine.beginSyntheticSession();
        AudioRecorderTestAccess::useTestDevices(made->audioRecorder, 2);
        made->millisecondClock = [this] { return now; };
        return made;
    }

    static std::vector<std::string> chooserItems(const Workspace& workspace)
    {
        std::vector<std::string> items;
        for (int i = 0; i < workspace.midiInputChooser.getNumItems(); ++i)
            items.push_back(workspace.midiInputChooser.getItemText(i).toStdString());
        return items;
    }

    std::optional<WorkspaceLayoutSettings> savedLayout() const
    {
        return readWorkspaceLayout(
            juce::File(juce::String(configFolder().string())).getChildFile("Quillvane/WorkspaceLayout.json"));
    }

    std::shared_ptr<quillvane_test::FakeAudioDeviceState> device =
        std::make_shared<quillvane_test::FakeAudioDeviceState>();
    double now = 1'000.0;
};

TEST_F(WorkspaceAudioMidiTest, TheOneConnectedKeyboardIsChosenWithinASecondButNotOneOfTwo)
{
    auto workspace = makeWorkspace(false);
    workspace->showStartPage(false);
    workspace->liveEngine.setSyntheticMidiInputs({ { "Keys A", "a-id" }, { "Keys B", "b-id" } });
    for (int tick = 0; tick < 20; ++tick)
        workspace->timerCallback();
    EXPECT_EQ(workspace->liveEngine.midiInputDeviceId(), "");
    EXPECT_EQ(chooserItems(*workspace),
              (std::vector<std::string> { "Computer keyboard only", "Keys A", "Keys B" }));
    EXPECT_EQ(workspace->midiInputChooser.getSelectedId(), 1);

    workspace->liveEngine.setSyntheticMidiInputs({ { "Keys B", "b-id" } });
    for (int tick = 0; tick < 20; ++tick)
        workspace->timerCallback();
    EXPECT_EQ(workspace->liveEngine.midiInputDeviceId(), "b-id");
    EXPECT_EQ(workspace->midiInputChooser.getSelectedId(), 2);
    EXPECT_EQ(workspace->midiInputName, "Keys B");
    EXPECT_FALSE(workspace->midiInputExplicit);

    // Unplugged, it stays the selected choice and says so.
    workspace->liveEngine.setSyntheticMidiInputs({});
    workspace->refreshMidiInputChoices(true);
    EXPECT_EQ(chooserItems(*workspace),
              (std::vector<std::string> { "Computer keyboard only", "Disconnected: Keys B" }));
    EXPECT_EQ(workspace->midiInputChooser.getSelectedId(), 2);
    EXPECT_EQ(workspace->midiInputChooser.getText(), "Disconnected: Keys B");
}

TEST_F(WorkspaceAudioMidiTest, AnExplicitChoiceIsKeptInTheLayoutAndStopsAutomaticChoices)
{
    auto workspace = makeWorkspace(false);
    workspace->liveEngine.setSyntheticMidiInputs({ { "Keys", "keys-id" }, { "Pads", "pads-id" } });
    // The menu's second input.
    AudioMidiMenuState shown = workspace->audioMidiMenuState();
    workspace->applyAudioSettingsChoice(102, shown);
    EXPECT_EQ(workspace->liveEngine.midiInputDeviceId(), "pads-id");
    EXPECT_TRUE(workspace->midiInputExplicit);
    EXPECT_EQ(workspace->midiInputChooser.getText(), "Pads");
    auto saved = savedLayout();
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->midiInputExplicit);
    EXPECT_EQ(saved->midiInputIdentifier, "pads-id");
    EXPECT_EQ(saved->midiInputName, "Pads");

    // "Computer keyboard only" from the live keyboard's chooser: one keyboard left connected is
    // not taken afterwards.
    workspace->midiInputChooser.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(workspace->liveEngine.midiInputDeviceId(), "");
    workspace->liveEngine.setSyntheticMidiInputs({ { "Keys", "keys-id" } });
    workspace->refreshMidiInputChoices(true);
    EXPECT_EQ(workspace->liveEngine.midiInputDeviceId(), "");
    EXPECT_EQ(workspace->midiInputChooser.getSelectedId(), 1);
    saved = savedLayout();
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->midiInputExplicit);
    EXPECT_EQ(saved->midiInputIdentifier, "");

    // A menu item for an input no longer listed in the menu's copy does nothing.
    workspace->applyAudioSettingsChoice(103, shown);
    EXPECT_EQ(workspace->liveEngine.midiInputDeviceId(), "");
}

TEST_F(WorkspaceAudioMidiTest, DeviceAndRecordingInputChoicesReachTheEngineAndTheRecorder)
{
    auto workspace = makeWorkspace(true);
    const AudioMidiMenuState shown = workspace->audioMidiMenuState();
    ASSERT_EQ(shown.outputs.size(), 1u);
    ASSERT_EQ(shown.recordingInputs.size(), 1u);

    // An engine that never played has no buffer size yet: a rate chosen then takes the output's
    // first offered size, where the engine would refuse the settings.
    workspace->applyAudioSettingsChoice(5002, shown);
    EXPECT_EQ(workspace->engine.audioDeviceSettings().sampleRate, 48000.0);
    EXPECT_EQ(workspace->engine.audioDeviceSettings().bufferSize, shown.outputs[0].bufferSizes.front());
    workspace->applyAudioSettingsChoice(2001, workspace->audioMidiMenuState());
    EXPECT_EQ(workspace->engine.audioDeviceSettings().bufferSize, 256);
    // A new output plays at its own rate, whatever was chosen for the old one.
    workspace->applyAudioSettingsChoice(1000, workspace->audioMidiMenuState());
    EXPECT_EQ(workspace->engine.audioDeviceSettings().outputDeviceName, shown.outputs[0].deviceName);
    EXPECT_EQ(workspace->engine.audioDeviceSettings().sampleRate, 0.0);
    EXPECT_EQ(workspace->engine.audioDeviceSettings().bufferSize, 256);

    workspace->applyAudioSettingsChoice(3001, shown);
    EXPECT_EQ(workspace->audioRecorder.input(), (AudioRecorderInput { "Test", "Test input", 1 }));
    EXPECT_EQ(workspace->statusLine.getText(), "Recording input: Test input");
    workspace->applyAudioSettingsChoice(4002, workspace->audioMidiMenuState());
    EXPECT_EQ(workspace->audioRecorder.input().channels, 2);
    workspace->applyAudioSettingsChoice(3000, workspace->audioMidiMenuState());
    EXPECT_EQ(workspace->audioRecorder.input(), (AudioRecorderInput { "", "", 2 }));
    EXPECT_EQ(workspace->statusLine.getText(), "Recording input: System default");

    // Past the lists the menu was built from: nothing, and no error.
    workspace->applyAudioSettingsChoice(3002, shown);
    workspace->applyAudioSettingsChoice(1001, shown);
    EXPECT_EQ(workspace->audioRecorder.input(), (AudioRecorderInput { "", "", 2 }));
    EXPECT_EQ(workspace->statusLine.getText(), "Recording input: System default");
}

TEST_F(WorkspaceAudioMidiTest, TheStatusFollowsTheLiveInputsOnTheTestClock)
{
    auto workspace = makeWorkspace(true);
    Song song;
    song.sections.resize(1);
    song.sections[0].id = "intro";
    song.sections[0].name = "Intro";
    song.tempos = { TempoPoint {} };
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    keys.trackKind = 0;
    song.tracks.push_back(keys);
    workspace->documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
    workspace->ensureAudioOutput();
    workspace->liveEngine.setMidiInputRoutes(workspace->engine, { { "keys", "keys-id", 0, true, false } });

    const std::string busy = "Choose MIDI inputs on the track Monitor menus; computer keys play the selected "
                             "instrument. MIDI input could not open for: Keys. Close other apps using that "
                             "input, then use Refresh MIDI.";
    const std::string idleHint = "F1 Shortcuts   F6 Timeline   F7 Editor   F8 Browser";

    // Not listed among the inputs: disconnected.
    workspace->updateMidiStatus();
    EXPECT_EQ(workspace->midiHintLabel.getText().toStdString(),
              "Choose MIDI inputs on the track Monitor menus; computer keys play the selected instrument. "
              "Disconnected input: Keys");

    // Listed but never opened, then playing.
    workspace->midiInputs = { { "Keys", "keys-id" } };
    workspace->updateMidiStatus();
    EXPECT_EQ(workspace->midiHintLabel.getText().toStdString(), busy);
    EXPECT_EQ(workspace->keyHintLabel.getText().toStdString(), idleHint);

    workspace->liveEngine.injectMidiMessage("keys-id", 0x90, 60, 100, 0.0);
    workspace->updateMidiStatus();
    now += 700.0;
    workspace->updateMidiStatus();
    EXPECT_EQ(workspace->midiHintLabel.getText().toStdString(), "Receiving MIDI: Keys. " + busy);
    EXPECT_EQ(workspace->midiHintLabel.getTooltip().toStdString(), "Receiving MIDI: Keys. " + busy);
    EXPECT_EQ(workspace->keyHintLabel.getText().toStdString(), "MIDI input \xE2\x86\x92 Keys");
    EXPECT_EQ(workspace->keyHintLabel.getTooltip().toStdString(), "Receiving MIDI: Keys. " + busy);

    now += 100.0;
    workspace->updateMidiStatus();
    EXPECT_EQ(workspace->midiHintLabel.getText().toStdString(), busy);
    EXPECT_EQ(workspace->keyHintLabel.getText().toStdString(), idleHint);
    workspace->liveEngine.disable();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
