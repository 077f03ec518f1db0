// What a Workspace takes from the layout file at construction and writes back at the end of its
// life (only a Workspace that is not headless does either).

#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/dock/LayoutFile.h"

#include "shell/Appearance.h"

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Fixture for a Workspace that reads and writes the layout file under the configuration folder
// given by tests::WorkspaceTest. TearDown resets the process-wide appearance, because loading a
// light layout changes it for later tests.
class LayoutRestoreTest : public tests::WorkspaceTest
{
protected:
    void TearDown() override { setAppearanceMode(appearanceDark); }

    // This is the path the Workspace is expected to use; the first test checks it against
    // workspaceLayoutFile() before writing to it.
    juce::File layoutFile() const
    {
        return juce::File(juce::String(configFolder().string()))
            .getChildFile("Quillvane/WorkspaceLayout.json");
    }
};

TEST_F(LayoutRestoreTest, ASavedLayoutComesBackAndAnInvalidRecordingInputFallsBackToTheDefault)
{
    ASSERT_EQ(workspaceLayoutFile(), layoutFile());
    ASSERT_TRUE(layoutFile().getParentDirectory().createDirectory());
    // Three channels on this ALSA USB input are not accepted, so the recorder keeps its default
    // input while every other value is applied.
    ASSERT_TRUE(
        layoutFile().replaceWithText(R"({"hoverHelp": "true", "appearance": "light", "positionDisplay": 4,
        "browserVisible": false, "editorVisible": true, "editorMode": 3, "browserWidth": "300",
        "timelineFraction": 0.4, "recordingDeviceType": "ALSA", "recordingDeviceName": "USB", "recordingChannels": 3,
        "midiInputExplicit": true, "midiInputName": "Keys", "panels": [{"floating": false, "bounds": "1 2 3 4"}]})"));
    {
        // The inner scope destroys the Workspace before the file is read again, since destruction
        // is when the layout is saved.
        Workspace workspace(false);
        EXPECT_TRUE(workspace.hoverHelpVisible);
        EXPECT_EQ(appearanceMode(), appearanceLight);
        EXPECT_EQ(workspace.positionDisplayChooser.getSelectedId(), 4);
        EXPECT_FALSE(workspace.browserVisible);
        EXPECT_TRUE(workspace.editorVisible);
        EXPECT_EQ(workspace.editorMode, 3);
        EXPECT_EQ(workspace.browserWidth, 300);
        EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.4f);
        EXPECT_EQ(workspace.audioRecorder.input(), AudioRecorderInput {});
        EXPECT_TRUE(workspace.midiInputExplicit);
        EXPECT_EQ(workspace.midiInputName, "Keys");
        EXPECT_FALSE(workspace.dockPanels[0]->isFloating());
        EXPECT_TRUE(workspace.startPage != nullptr);
        // Changed after construction, so the saved width shows that the file holds the Workspace's
        // current state rather than the loaded text.
        workspace.browserWidth = 260;
    }
    const auto saved = readWorkspaceLayout(layoutFile());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->browserWidth, 260);
    EXPECT_EQ(saved->editorMode, 3);
    EXPECT_TRUE(saved->hoverHelp);
    EXPECT_EQ(saved->appearance, appearanceLight);
    EXPECT_EQ(saved->positionDisplay, 4);
    // The loaded bounds "1 2 3 4" are not written back for a panel that stayed docked.
    EXPECT_TRUE(saved->panels[0].bounds.isEmpty()) << "a panel that never floated";
}

TEST_F(LayoutRestoreTest, AFileThatCannotBeReadLeavesTheDefaultsAndIsReplacedOnExit)
{
    ASSERT_TRUE(layoutFile().getParentDirectory().createDirectory());
    // Three unreadable files: truncated JSON, nesting far past the depth limit, and an object
    // pushed over the size limit by a 1 MiB string. Each leaves the defaults in place, and the
    // Workspace then writes a readable file over it.
    for (const juce::String& text :
         { juce::String("{\"browserWidth\": 300,"), juce::String::repeatedString("[", 5000),
           juce::String("{\"browserWidth\": 300, \"x\": \"") + juce::String::repeatedString("y", 1 << 20) +
               "\"}" })
    {
        ASSERT_TRUE(layoutFile().replaceWithText(text));
        {
            Workspace workspace(false);
            EXPECT_EQ(workspace.browserWidth, 232);
            EXPECT_TRUE(workspace.browserVisible);
            EXPECT_FALSE(workspace.editorVisible);
        }
        const auto saved = readWorkspaceLayout(layoutFile());
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->browserWidth, 232);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
