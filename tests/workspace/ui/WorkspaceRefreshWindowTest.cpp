// The Workspace in a visible window, driven as JUCE delivers input (the shared synthesised mouse
// and keys, through the window's peer). Edits made that way are committed, refreshed into the controls
// and shown; errors of a visible Workspace appear in a warning box.

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/NoAudioDevices.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "support/ui/UiTesting.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Focuses the component and presses the key, as the window delivers keys to the focused one.
void pressKey(juce::Component& focusTarget, int keyCode)
{
    focusTarget.grabKeyboardFocus();
    ASSERT_TRUE(focusTarget.hasKeyboardFocus(false));
    tests::ui::typeText(focusTarget, {}, keyCode);
}

std::vector<juce::AlertWindow*> alertWindows()
{
    std::vector<juce::AlertWindow*> alerts;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            alerts.push_back(alert);
    return alerts;
}

class WorkspaceRefreshWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }

    Workspace& show(bool headless)
    {
        owned = std::make_unique<Workspace>(headless);
        owned->onTitleChanged = [this](const juce::String& title) { shownTitle = title; };
        window = std::make_unique<tests::ui::ShownWindow>(*owned);
        waitForWorkspaceJob(*owned);
        // Past the start page, with the Piano roll (and the selected track's switches) shown.
        owned->setEditorPanel(1);
        tests::ui::dispatchPendingMessages();
        return *owned;
    }

    void TearDown() override
    {
        for (auto* alert : alertWindows())
            alert->exitModalState(0);
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    juce::String shownTitle;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(WorkspaceRefreshWindowTest, EditsByClicksAndKeysAreCommittedAndShown)
{
    Workspace& workspace = show(true);
    // The piano panel keeps the selected track's switches out of sight (the menus click them);
    // shown in its corner here, they edit and follow the document as anywhere.
    workspace.muteToggle.setBounds(300, 100, 70, 24);
    workspace.soloToggle.setBounds(380, 100, 70, 24);
    workspace.muteToggle.setVisible(true);
    workspace.soloToggle.setVisible(true);
    ASSERT_TRUE(workspace.muteToggle.isShowing());

    mouse.click(workspace.muteToggle); // edit 1: mute the drum kit
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(workspace.documentSession.song().tracks[0].mute);

    pressKey(workspace.soloToggle, juce::KeyPress::returnKey); // edit 2: solo it
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(workspace.documentSession.song().tracks[0].solo);
    EXPECT_TRUE(workspace.soloToggle.getToggleState());

    mouse.click(workspace.undoButton); // edit 3: undo the solo
    tests::ui::dispatchPendingMessages();
    waitForWorkspaceIdle(workspace);

    const Song& song = workspace.documentSession.song();
    EXPECT_TRUE(song.tracks[0].mute);
    EXPECT_FALSE(song.tracks[0].solo);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);
    EXPECT_EQ(workspace.documentSession.redoStepCount(), 1u);
    EXPECT_TRUE(workspace.muteToggle.getToggleState());
    EXPECT_FALSE(workspace.soloToggle.getToggleState());
    EXPECT_EQ(workspace.projectNameLabel.getText(), "Untitled project *");
    EXPECT_EQ(shownTitle, juce::String::fromUTF8("Quillvane \xe2\x80\x94 Untitled project *"));
    EXPECT_EQ(workspace.trackChooser.getText(), "Drum kit");

    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace), "workspace-refresh.png"));
}

TEST_F(WorkspaceRefreshWindowTest, ChoosingATrackInTheChooserShowsItsSwitchesAndSound)
{
    Workspace& workspace = show(true);
    workspace.trackChooser.setSelectedId(3); // as the chooser's menu does
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace.selectedTrackIndex, 2);
    EXPECT_EQ(workspace.trackNameLabel.getText(), "Keys");
    EXPECT_EQ(workspace.patternChooser.getNumItems(), 2);
}

TEST_F(WorkspaceRefreshWindowTest, AHeadlessWorkspaceAskedForDialogsShowsOneWarningBox)
{
    Workspace& workspace = show(true);
    workspace.showDialogsWhenHeadless = true;
    workspace.edit([](Song&) { throw std::invalid_argument("x"); });
    tests::ui::dispatchPendingMessages();

    EXPECT_EQ(workspace.statusLine.getText(), "x");
    const auto alerts = alertWindows();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front()->getName(), "Quillvane");
}

TEST_F(WorkspaceRefreshWindowTest, PlayWithoutASoundCardSaysSoAndStaysStopped)
{
    Workspace& workspace = show(false);
    workspace.engine.installSyntheticDeviceType(std::make_unique<tests::NoDeviceType>());
    mouse.click(workspace.playButton);
    tests::ui::dispatchPendingMessages();

    const juce::String unavailable =
        "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.";
    EXPECT_EQ(workspace.statusLine.getText(), unavailable);
    EXPECT_FALSE(workspace.engine.isPlaying());
    const auto alerts = alertWindows();
    ASSERT_EQ(alerts.size(), 1u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
