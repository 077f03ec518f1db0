// The Workspace in a visible window, driven as JUCE delivers input: mouse events and key presses
// handed to the window's peer. Edits made that way are committed, refreshed into the controls
// and shown; errors of a visible Workspace appear in a warning box.

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/NoAudioDevices.h"
#include "workspace/support/UiShots.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// Synthesised input kept here until the shared UI test helpers land: events go through the
// window's peer, so hit-testing, focus and the components' own handlers run as for a user.
void moveAndClick(juce::Component& target)
{
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto position =
        peer->getComponent().getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
    const auto send = [&](juce::ModifierKeys modifiers)
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    send({});
    send(juce::ModifierKeys::leftButtonModifier);
    send({});
}

void pressKey(juce::Component& focusTarget, const juce::KeyPress& key)
{
    focusTarget.grabKeyboardFocus();
    ASSERT_TRUE(focusTarget.hasKeyboardFocus(false));
    auto* peer = focusTarget.getPeer();
    ASSERT_NE(peer, nullptr);
    peer->handleKeyPress(key);
}

void dispatchPending()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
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
    void SetUp() override
    {
        ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
            << "run under a display (scripts/run-ui-test)";
    }

    Workspace& show(bool headless)
    {
        window = std::make_unique<juce::DocumentWindow>("Quillvane", juce::Colours::black, 0);
        auto* workspace = new Workspace(headless);
        workspace->onTitleChanged = [this](const juce::String& title) { window->setName(title); };
        window->setContentOwned(workspace, true);
        window->setTopLeftPosition(0, 0);
        window->setVisible(true);
        waitForWorkspaceJob(*workspace);
        return *workspace;
    }

    void TearDown() override
    {
        for (auto* alert : alertWindows())
            alert->exitModalState(0);
        dispatchPending();
        window.reset();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F(WorkspaceRefreshWindowTest, EditsByClicksAndKeysAreCommittedAndShown)
{
    Workspace& workspace = show(true);
    ASSERT_TRUE(workspace.muteToggle.isShowing());

    moveAndClick(workspace.muteToggle); // edit 1: mute the drum kit
    dispatchPending();
    ASSERT_TRUE(workspace.documentSession.song().tracks[0].mute);

    pressKey(workspace.soloToggle, juce::KeyPress(juce::KeyPress::returnKey)); // edit 2: solo it
    dispatchPending();
    ASSERT_TRUE(workspace.documentSession.song().tracks[0].solo);
    EXPECT_TRUE(workspace.soloToggle.getToggleState());

    moveAndClick(workspace.undoButton); // edit 3: undo the solo
    dispatchPending();
    waitForWorkspaceIdle(workspace);

    const Song& song = workspace.documentSession.song();
    EXPECT_TRUE(song.tracks[0].mute);
    EXPECT_FALSE(song.tracks[0].solo);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);
    EXPECT_EQ(workspace.documentSession.redoStepCount(), 1u);
    EXPECT_TRUE(workspace.muteToggle.getToggleState());
    EXPECT_FALSE(workspace.soloToggle.getToggleState());
    EXPECT_EQ(workspace.projectNameLabel.getText(), "Untitled project *");
    EXPECT_EQ(window->getName(), juce::String::fromUTF8("Quillvane \xe2\x80\x94 Untitled project *"));
    EXPECT_EQ(workspace.trackChooser.getText(), "Drum kit");

    const auto shot = workspace.createComponentSnapshot(workspace.getLocalBounds());
    tests::saveUiShot(shot, "workspace-refresh");
}

TEST_F(WorkspaceRefreshWindowTest, ChoosingATrackInTheChooserShowsItsSwitchesAndSound)
{
    Workspace& workspace = show(true);
    workspace.trackChooser.setSelectedId(3); // as the chooser's menu does
    dispatchPending();
    EXPECT_EQ(workspace.selectedTrackIndex, 2);
    EXPECT_EQ(workspace.trackNameLabel.getText(), "Keys");
    EXPECT_EQ(workspace.patternChooser.getNumItems(), 2);
}

TEST_F(WorkspaceRefreshWindowTest, AHeadlessWorkspaceAskedForDialogsShowsOneWarningBox)
{
    Workspace& workspace = show(true);
    workspace.showDialogsWhenHeadless = true;
    workspace.edit([](Song&) { throw std::invalid_argument("x"); });
    dispatchPending();

    EXPECT_EQ(workspace.statusLine.getText(), "x");
    const auto alerts = alertWindows();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front()->getName(), "Quillvane");
}

TEST_F(WorkspaceRefreshWindowTest, PlayWithoutASoundCardSaysSoAndStaysStopped)
{
    Workspace& workspace = show(false);
    workspace.engine.installSyntheticDeviceType(std::make_unique<tests::NoDeviceType>());
    moveAndClick(workspace.playButton);
    dispatchPending();

    const juce::String unavailable =
        "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.";
    EXPECT_EQ(workspace.statusLine.getText(), unavailable);
    EXPECT_FALSE(workspace.engine.isPlaying());
    const auto alerts = alertWindows();
    ASSERT_EQ(alerts.size(), 1u);
}

} // namespace
} // namespace quillvane::desktop
