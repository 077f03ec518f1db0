// The "Audio / MIDI" menu and the instrument chooser of a Workspace in a visible window, each
// opened by a click on its toolbar button and photographed from the display (pop-ups are
// windows of their own) into build/ui-shots/.

#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "engine/device/FakeAudioDevice.h"
#include "plugins/PluginLoading.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

bool menuShowing()
{
    auto* modal = juce::Component::getCurrentlyModalComponent(0);
    return modal != nullptr && modal->isShowing();
}

// The whole display as X holds it, pop-up windows included.
bool photograph(const juce::String& name)
{
    const juce::File folder(QUILLVANE_UI_SHOTS_DIR);
    if (!folder.createDirectory().wasOk())
        return false;
    const juce::File file = folder.getChildFile(name);
    file.deleteFile();
    juce::ChildProcess import;
    if (!import.start(juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return false;
    // A bound against a hung tool, not a speed check.
    if (!import.waitForProcessToFinish(120'000) || import.getExitCode() != 0)
        return false;
    return file.getSize() > 0;
}

void settle()
{
    for (int round = 0; round < 5; ++round)
    {
        tests::ui::dispatchPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

class ChoosersWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
    void TearDown() override { setOutsidePluginsEnabled(true); }

    // Clicks the button, photographs the menu it opens and closes it again.
    void photographMenuOf(juce::Button& button, const juce::String& shot)
    {
        ASSERT_TRUE(button.isShowing());
        mouse.click(button);
        ASSERT_TRUE(tests::ui::dispatchUntil(menuShowing));
        settle();
        EXPECT_TRUE(photograph(shot));
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(tests::ui::dispatchUntil([] { return !menuShowing(); }));
        settle();
    }

    tests::ui::SyntheticMouse mouse;
};

TEST_F(ChoosersWindowTest, TheAudioMidiMenuAndTheInstrumentChooserOpenFromTheirButtons)
{
    setOutsidePluginsEnabled(false);
    Workspace workspace(true);
    workspace.showDialogsWhenHeadless = true;
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    workspace.engine.installSyntheticDeviceType(
        std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    workspace.liveEngine.setSyntheticMidiInputs(
        { { "Keystation 49", "keystation" }, { "Pad Controller", "pads" } });
    workspace.showStartPage(false);
    workspace.setEditorPanel(1);
    const tests::ui::ShownWindow window(workspace, &workspace.theme);
    settle();

    photographMenuOf(workspace.audioMidiButton, "audio-midi-menu.png");

    for (int index = 0; index < static_cast<int>(workspace.documentSession.song().tracks.size()); ++index)
        if (workspace.documentSession.song().tracks[static_cast<std::size_t>(index)].trackKind == 0)
        {
            workspace.selectTrack(index);
            break;
        }
    workspace.refresh();
    settle();
    photographMenuOf(workspace.instrumentButton, "instrument-menu.png");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
