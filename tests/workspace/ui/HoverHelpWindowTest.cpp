// The hover help strip in a shown Workspace: what it explains, its one-row and two-row forms and
// its guide button. Snapshots go to build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/HoverHelpReadout.h"
#include "workspace/timeline/LoopRuler.h"

#include "support/InstalledSongRulesScope.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/ShownDialogs.h"
#include "workspace/support/ShownWorkspace.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class HoverHelpWindowTest : public tests::ShownWorkspaceTest
{
protected:
    void SetUp() override
    {
        tests::ShownWorkspaceTest::SetUp();
        if (HasFatalFailure())
            return;
        workspace->showStartPage(false);
        tests::ui::dispatchPendingMessages();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(HoverHelpWindowTest, TheSameHelpAgainOnlyRenewsTheTooltip)
{
    HoverHelpReadout readout;
    EXPECT_EQ(readout.helpTitle(), "Hover Help");
    EXPECT_EQ(readout.textLabel.getTooltip(), "Point to a control or focus it with Tab for help.");

    readout.setHelp("Tempo", "Type a tempo from 4 to 1000 BPM.");
    EXPECT_EQ(readout.helpTitle(), "Tempo");
    EXPECT_EQ(readout.helpText(), "Type a tempo from 4 to 1000 BPM.");

    readout.textLabel.setTooltip("something else");
    readout.setHelp("Tempo", "Type a tempo from 4 to 1000 BPM.");
    EXPECT_EQ(readout.textLabel.getTooltip(), "Type a tempo from 4 to 1000 BPM.");
}

TEST_F(HoverHelpWindowTest, ALowStripKeepsOneRowATallOneGivesTheTextItsOwnLines)
{
    HoverHelpReadout readout;
    readout.setBounds(0, 0, 900, 30);
    const auto title = readout.titleLabel.getBounds();
    const auto text = readout.textLabel.getBounds();
    const auto guide = readout.userGuideButton.getBounds();
    EXPECT_EQ(title.getY(), text.getY());
    EXPECT_EQ(title.getY(), guide.getY());
    EXPECT_EQ(title.getWidth(), 130);
    EXPECT_EQ(text.getX(), title.getRight() + 6);
    EXPECT_EQ(text.getRight(), guide.getX() - 6);
    EXPECT_EQ(guide.getRight(), 890);

    readout.setBounds(0, 0, 900, 74);
    EXPECT_GE(readout.textLabel.getY(), readout.titleLabel.getBottom());
    EXPECT_EQ(readout.textLabel.getWidth(), 880);
    EXPECT_EQ(readout.textLabel.getBottom(), 74 - 8);

    readout.setBounds(0, 0, 10, 4); // nothing negative in a strip too small to use
    for (auto* child : readout.getChildren())
        EXPECT_GE(child->getWidth(), 0);
}

TEST_F(HoverHelpWindowTest, ItExplainsTheFocusedControlAndOpensTheGuide)
{
    window->getWindow().setSize(1600, 928);
    workspace->hoverHelpVisible = true;
    workspace->resized();
    tests::ui::dispatchPendingMessages();
    auto& readout = *workspace->hoverHelpReadout;
    ASSERT_TRUE(readout.isShowing());
    EXPECT_EQ(readout.getHeight(), 74);

    // A tick first takes in where the pointer is; a focus change after it then names the control.
    // The display may still activate the window (which takes the focus) a moment later: the focus
    // is put back until the explanation arrives.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&]
        {
            if (!workspace->loopRuler->hasKeyboardFocus(false))
                workspace->loopRuler->grabKeyboardFocus();
            return readout.helpTitle() == "Arrangement loop range";
        }));
    EXPECT_EQ(readout.helpText(), workspace->loopRuler->getTooltip());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*workspace), "toolbar-hover-help.png"));

    tests::TemporaryDirectory nowhere;
    workspace->documentationProgramFolder = juce::File(nowhere.path().string());
    workspace->documentationWorkingFolder = juce::File(nowhere.path().string());
    mouse.click(readout.userGuideButton);
    EXPECT_TRUE(
        tests::ui::dispatchUntil([] { return tests::shownAlert("Quillvane documentation") != nullptr; }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
