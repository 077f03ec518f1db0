// The View commands in a shown window: a panel floated by command comes up in its own window and
// docks back, and the timeline fitted to the song, with a snapshot in build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Owns its own Workspace, shown with that Workspace's theme, on top of the `tests::WorkspaceTest`
// base.
class ViewCommandsWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        waitForWorkspaceJob(*owned);
        // Flushes the messages posted while the window was first shown, so each test starts from a
        // settled layout.
        tests::ui::dispatchPendingMessages();
    }

    // The same teardown order as the other window tests: deferred messages first, then the window,
    // then the Workspace it shows.
    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
};

TEST_F(ViewCommandsWindowTest, APanelFloatedByCommandShowsItsWindowAndDocksBack)
{
    Workspace& workspace = *owned;
    // Panel index 3 is the one checked below through `isPanelVisible(3)` and `editorMode`.
    DockPanel& mixer = *workspace.dockPanels[3];

    // `performViewCommand` returns true when it handled the id. In this test 3033 floats the
    // panel, 3023 hides it and 3043 docks it again.
    EXPECT_TRUE(workspace.performViewCommand(3033));
    ASSERT_TRUE(mixer.isFloating());
    EXPECT_TRUE(mixer.isShownToUser());
    EXPECT_TRUE(mixer.floatingWindow->isShowing());

    EXPECT_TRUE(workspace.performViewCommand(3023));
    EXPECT_FALSE(mixer.isShownToUser());
    // Hiding keeps the panel floating, so the floating command shows its existing window again.
    EXPECT_TRUE(workspace.performViewCommand(3033)) << "floating again shows the hidden window";
    EXPECT_TRUE(mixer.isShownToUser());

    EXPECT_TRUE(workspace.performViewCommand(3043));
    EXPECT_FALSE(mixer.isFloating());
    EXPECT_EQ(workspace.editorMode, 3);
    EXPECT_TRUE(workspace.isPanelVisible(3));
    // Docking returns the panel to the Workspace as its direct parent and makes it the editor
    // shown.
    EXPECT_EQ(mixer.getParentComponent(), &workspace);
}

TEST_F(ViewCommandsWindowTest, TheTimelineFittedToTheSong)
{
    Workspace& workspace = *owned;
    // The zoom is changed without notification, so only the fit command can bring the timeline
    // back to the song's width.
    workspace.zoomSlider.setValue(2.5, juce::dontSendNotification);
    EXPECT_TRUE(workspace.performViewCommand(3052));
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace.barsVisibleChooser.getText(), "Fit song");
    const double endTick = static_cast<double>(arrangementEndTick(workspace.documentSession.song()));
    // Uses `EXPECT_LE` rather than equality. The end tick times pixels per tick only has to fit
    // inside the viewport width.
    EXPECT_LE(endTick * workspace.timeline->pixelsPerTick, workspace.timelineViewport.getWidth())
        << "the whole arrangement fits the visible width";
    // The fit also scrolls the timeline back to its start.
    EXPECT_EQ(workspace.timelineViewport.getViewPositionX(), 0);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace), "view-fit-song.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
