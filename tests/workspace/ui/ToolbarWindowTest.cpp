// The toolbar in a shown Workspace, used with the synthesised mouse: a tool button, a panel
// button, the tempo lane's switch, tap tempo on a test clock and the new-project menu. Snapshots
// go to build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/DisplayShots.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Shows a Workspace whose millisecond clock reads the fixture's now, so tap tempo can be driven by
// moving time by hand.
class ToolbarWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        owned->showDialogsWhenHeadless = true;
        // The clock captures this and reads now at each call, so a change of now between taps is
        // what the workspace measures.
        owned->millisecondClock = [this] { return now; };
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    // A start time in milliseconds. Only the difference between taps matters.
    double now = 50'000.0;
    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(ToolbarWindowTest, ClicksReachTheToolsThePanelsAndTapTempo)
{
    Workspace& workspace = *owned;
    ASSERT_TRUE(workspace.trimToolButton.isShowing());

    // The trim tool sets timelineTool to 2 and releases the select tool's toggle.
    mouse.click(workspace.trimToolButton);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace.timelineTool, 2);
    EXPECT_TRUE(workspace.trimToolButton.getToggleState());
    EXPECT_FALSE(workspace.selectToolButton.getToggleState());
    EXPECT_FALSE(workspace.trimToolButton.hasKeyboardFocus(false)) << "tool buttons leave the focus alone";

    // The mixer button shows panel 3 as the editor mode. The piano button then switches the mode
    // to 1.
    mouse.click(workspace.mixerPanelButton);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace.editorMode, 3);
    EXPECT_TRUE(workspace.isPanelVisible(3));
    EXPECT_TRUE(workspace.mixerPanelButton.getToggleState());
    mouse.click(workspace.pianoPanelButton);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace.editorMode, 1);

    // The tempo lane's switch has to be on before the tap tempo button shows.
    mouse.click(workspace.tempoGraphButton);
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(workspace.tempoGraphVisible);
    EXPECT_TRUE(workspace.tempoGraphButton.getToggleState());
    ASSERT_TRUE(workspace.tapTempoButton.isShowing());

    // Two taps half a second apart on the test clock: 120 BPM, set on the job thread.
    workspace.edit(
        [](Song& song)
        {
            // Fixes the tempo at 96 first, so the 120 read afterwards can only come from the taps.
            song.tempoMode = TempoMode::fixed;
            song.settings.tempo = 96.0;
        });
    mouse.click(workspace.tapTempoButton);
    // 500 ms between two taps gives 60'000 / 500 = 120 BPM.
    now += 500.0;
    mouse.click(workspace.tapTempoButton);
    // The tap result is applied on the job thread, so messages are dispatched, the job is waited
    // for, and messages are dispatched again for the UI to follow.
    tests::ui::dispatchPendingMessages();
    waitForWorkspaceJob(workspace);
    EXPECT_DOUBLE_EQ(workspace.documentSession.song().settings.tempo, 120.0);
    tests::ui::dispatchPendingMessages();

    // The pointer rests over the move tool when the shot is taken.
    mouse.moveTo(workspace.moveToolButton);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace), "toolbar.png"));
}

TEST_F(ToolbarWindowTest, TheNewProjectMenuOpensUnderItsButton)
{
    Workspace& workspace = *owned;
    mouse.click(workspace.newProjectButton);
    // The menu opens as its own window, so it is waited for as a popup and the whole display is
    // photographed rather than the workspace.
    ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
    tests::settleDisplay();
    EXPECT_TRUE(tests::photographDisplay("toolbar-new-project-menu.png"));
    // Dismisses the menu and waits until no popup remains, so the next test starts without one.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return !tests::popupShowing(); }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
