/*
 * Shows a headless Workspace in a visible test window, waits for its startup job, then checks its
 * size and compares three pixels of a snapshot against the palette's opaque colours. The GUI
 * initialiser and song-rules scope are fixture members, so they are built before and outlive the
 * Workspace created inside the test.
 */
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class WorkspaceWindowTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
};

TEST_F(WorkspaceWindowTest, AVisibleWindowHoldsAHeadlessWorkspace)
{
    // Checked before any window or Workspace exists, so without a display the test stops here.
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());

    Workspace workspace(true);
    const tests::ui::ShownWindow window(workspace);
    waitForWorkspaceJob(workspace);

    EXPECT_TRUE(workspace.isShowing());
    EXPECT_EQ(workspace.getWidth(), 1600);
    EXPECT_EQ(workspace.getHeight(), 928);

    // Leaves the start page so the snapshot shows the top bar, transport band and placeholder
    // panel that the pixel checks expect.
    workspace.showStartPage(false);
    const juce::Image shot = tests::ui::snapshotOf(workspace);
    EXPECT_TRUE(tests::ui::saveShot(shot, "workspace-core.png"));

    // The top bar on the window background, the transport band and a placeholder panel in their
    // palette colours.
    const auto opaque = [](PaletteRole role) { return opaquePaletteColour(role); };
    EXPECT_EQ(shot.getPixelAt(4, 20), opaque(palette::windowBackground));
    EXPECT_EQ(shot.getPixelAt(4, 60), opaque(palette::panel));
    EXPECT_EQ(shot.getPixelAt(20, 300), opaque(palette::panel)) << "the browser placeholder";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
