// The one-pass layout and the docked states of a headless Workspace (no window needed: the
// Workspace is laid out at whatever size it is given).

#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/dock/HoverHelpReadout.h"
#include "workspace/dock/StartPage.h"
#include "workspace/timeline/ArrangementOverview.h"
#include "workspace/timeline/LoopRuler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The headless Workspace is a member, so each test gets a new one with its start page shown, as
// the last test checks.
class WorkspaceLayoutTest : public tests::WorkspaceTest
{
protected:
    Workspace workspace { true };

    // Panel indices match the editor numbers used by setEditorPanel and editorMode, with 0 the
    // browser.
    DockPanel& panel(int index) { return *workspace.dockPanels[static_cast<std::size_t>(index)]; }

    // The height the timeline takes in the split area: down to the editor divider.
    int timelineHeight() { return workspace.editorDivider.getY() - workspace.editorSplitArea.getY(); }
};

// Every component below `root` (and `root`) with a negative width or height, by name.
void collectNegative(juce::Component& root, std::vector<std::string>& found)
{
    // Name and bounds go into the message, so a failure says which component went negative.
    if (root.getWidth() < 0 || root.getHeight() < 0)
        found.push_back((root.getName() + " " + root.getBounds().toString()).toStdString());
    for (juce::Component* child : root.getChildren())
        collectNegative(*child, found);
}

TEST_F(WorkspaceLayoutTest, TheTransportRowSwitchesToCompactWidthsBelow1180)
{
    // One pixel under 1180 gives the compact row, with a narrower play button and shorter
    // quick-take text.
    workspace.setSize(1179, 928);
    EXPECT_EQ(workspace.playButton.getWidth(), 54);
    EXPECT_EQ(workspace.quickTakeButton.getButtonText(), "Quick take");
    EXPECT_EQ(workspace.undoButton.getBounds(), juce::Rectangle<int>(12, 43, 23, 29));

    workspace.setSize(1180, 928);
    EXPECT_EQ(workspace.playButton.getWidth(), 64);
    EXPECT_EQ(workspace.quickTakeButton.getButtonText(), "Quick audio take");
    EXPECT_EQ(workspace.transportGroupAreas[0], juce::Rectangle<int>(9, 40, 62, 35));
    EXPECT_TRUE(workspace.tempoGroupArea.getWidth() > 0);
}

TEST_F(WorkspaceLayoutTest, TheSplitKeepsEachEditorItsMinimumAndFollowsTheFraction)
{
    // The start page and browser are off so that the split area depends only on the window height.
    workspace.showStartPage(false);
    workspace.browserVisible = false;
    // 928 - 82 - 24 status - 30 tabs - 60 toolbars = 732; a 500-pixel split area needs 696.
    workspace.setSize(1400, 696);
    struct Case
    {
        int editor;
        float fraction;
        int timeline;
    };
    // The timeline gets fraction × 492, the 500-pixel area less the 8-pixel divider, so 0.55 gives
    // 270 and 0.5 gives 246. Minimums then apply: editor 5 keeps at least 220 (0.9 gives 272, not
    // 442), editor 1 keeps 190 (0.85 gives 302), and the timeline keeps 130 (0.15 would give 73).
    for (const auto& c : { Case { 5, 0.55f, 270 }, Case { 5, 0.9f, 272 }, Case { 5, 0.15f, 130 },
                           Case { 1, 0.15f, 130 }, Case { 1, 0.85f, 302 }, Case { 3, 0.5f, 246 } })
    {
        SCOPED_TRACE(testing::Message() << "editor " << c.editor << " fraction " << c.fraction);
        workspace.editorMode = c.editor;
        workspace.editorVisible = true;
        workspace.timelineFraction = c.fraction;
        // Changing these fields does not lay out again by itself, so resized() is called directly.
        workspace.resized();
        ASSERT_EQ(workspace.editorSplitArea.getHeight(), 500);
        EXPECT_EQ(timelineHeight(), c.timeline);
        EXPECT_EQ(panel(c.editor).getHeight(), 500 - 8 - c.timeline);
        EXPECT_TRUE(panel(c.editor).isVisible());
        EXPECT_TRUE(workspace.editorDivider.isVisible());
    }

    workspace.editorVisible = false;
    workspace.resized();
    EXPECT_FALSE(workspace.editorDivider.isVisible());
    EXPECT_FALSE(panel(3).isVisible());
    EXPECT_EQ(workspace.timelineViewport.getBottom(), workspace.editorSplitArea.getBottom());
}

TEST_F(WorkspaceLayoutTest, NarrowColumnsDropTheOverviewThenTheHeightSlider)
{
    workspace.browserVisible = false;
    struct Case
    {
        int column;
        bool overview;
        bool height;
    };
    // With the browser hidden, the column is the window width less 12. The overview needs at least
    // 1050 and the height slider and its label need at least 860.
    for (const auto& c : { Case { 1050, true, true }, Case { 1049, false, true }, Case { 860, false, true },
                           Case { 859, false, false } })
    {
        SCOPED_TRACE(c.column);
        workspace.setSize(c.column + 12, 928);
        EXPECT_EQ(workspace.arrangementOverview->isVisible(), c.overview);
        EXPECT_EQ(workspace.trackHeightSlider.isVisible(), c.height);
        EXPECT_EQ(workspace.trackHeightLabel.isVisible(), c.height);
    }
    EXPECT_EQ(workspace.trackHeightLabel.getText(), "Height");
}

TEST_F(WorkspaceLayoutTest, HoverHelpBrowserWidthAndTabTextsFollowTheWindowSize)
{
    workspace.hoverHelpVisible = true;
    // At 639 pixels tall the readout is 30 high; from 640 it is 74 high and ends 3 pixels above
    // the 24-pixel status bar.
    workspace.setSize(1600, 639);
    EXPECT_TRUE(workspace.hoverHelpReadout->isVisible());
    EXPECT_EQ(workspace.hoverHelpReadout->getHeight(), 30);
    workspace.setSize(1600, 640);
    EXPECT_EQ(workspace.hoverHelpReadout->getHeight(), 74);
    EXPECT_EQ(workspace.hoverHelpReadout->getBottom(), 640 - 24 - 3);
    workspace.hoverHelpVisible = false;
    workspace.resized();
    EXPECT_FALSE(workspace.hoverHelpReadout->isVisible());

    // At 900 wide the 380-pixel browser is limited to 300 and the automation tab shortens to
    // "Auto". At 1600 it gets the full 380, and a stored 50 is raised to the 200 minimum.
    workspace.browserWidth = 380;
    workspace.setSize(900, 700);
    EXPECT_EQ(panel(0).getWidth(), 300);
    EXPECT_EQ(workspace.browserDivider.getX(), 300);
    EXPECT_EQ(workspace.automationPanelButton.getButtonText(), "Auto");
    EXPECT_LT(workspace.automationPanelButton.getWidth(), 82);
    workspace.setSize(1600, 928);
    EXPECT_EQ(panel(0).getWidth(), 380);
    EXPECT_EQ(workspace.automationPanelButton.getButtonText(), "Automation");
    workspace.browserWidth = 50;
    workspace.resized();
    EXPECT_EQ(panel(0).getWidth(), 200);
}

TEST_F(WorkspaceLayoutTest, NoSizeOrStateGivesAnyComponentNegativeBounds)
{
    struct Case
    {
        int width;
        int height;
        std::function<void(Workspace&)> state;
    };
    const std::vector<Case> cases {
        { 300, 200, [](Workspace&) {} },
        { 300, 200, [](Workspace& w) { w.setEditorPanel(5); } },
        { 300, 200, [](Workspace& w) { w.applyLayoutPreset(2); } },
        { 120, 60,
          [](Workspace& w)
          {
              w.hoverHelpVisible = true;
              w.tempoGraphVisible = true;
              w.setEditorPanel(1);
          } },
        { 0, 0, [](Workspace& w) { w.setEditorPanel(3); } },
        { 599, 300,
          [](Workspace& w)
          {
              w.tempoGraphVisible = true;
              w.setEditorPanel(1);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Each case starts from the same full size and preset 3, so no earlier case's state
        // carries over before the window shrinks, down to 0 × 0.
        workspace.setSize(1600, 928);
        workspace.applyLayoutPreset(3);
        c.state(workspace);
        workspace.setSize(c.width, c.height);
        // The start page is shown after the resize, so its own layout at that size is checked as
        // well.
        workspace.showStartPage(true);
        std::vector<std::string> negative;
        collectNegative(workspace, negative);
        // gtest evaluates the streamed message only on failure, when the list has at least one
        // entry for front() to return.
        EXPECT_TRUE(negative.empty()) << negative.front();
        // The page is hidden again so the next case's preset and editor calls work on the plain
        // work area.
        workspace.showStartPage(false);
    }
}

TEST_F(WorkspaceLayoutTest, FocusEditorGivesTheEditorTheWholeColumnAboveTheTabs)
{
    workspace.setSize(1600, 928);
    // Preset 2 expands the editor: it runs from y 82 down to 3 pixels above the focus button, and
    // the browser, track list, loop ruler and divider are hidden.
    workspace.applyLayoutPreset(2);
    EXPECT_TRUE(workspace.editorExpanded);
    EXPECT_FALSE(workspace.browserVisible);
    EXPECT_FALSE(workspace.trackList.isVisible());
    EXPECT_FALSE(workspace.loopRuler->isVisible());
    EXPECT_FALSE(workspace.editorDivider.isVisible());
    EXPECT_FALSE(panel(0).isVisible());
    EXPECT_TRUE(workspace.arrangementRulerArea.isEmpty());
    EXPECT_EQ(panel(1).getY(), 82);
    EXPECT_EQ(panel(1).getBottom(), workspace.focusEditorButton.getY() - 3);
    EXPECT_EQ(workspace.focusEditorButton.getButtonText(), "Split view");

    workspace.applyLayoutPreset(0);
    EXPECT_FALSE(workspace.editorExpanded);
    EXPECT_TRUE(workspace.trackList.isVisible());
    EXPECT_TRUE(panel(0).isVisible());
    EXPECT_EQ(workspace.focusEditorButton.getButtonText(), "Focus editor");
}

TEST_F(WorkspaceLayoutTest, PresetsAndEditorChoicesSetTheDockedState)
{
    workspace.setSize(1600, 928);
    workspace.browserWidth = 300;
    workspace.timelineFraction = 0.2f;
    // Editor 6 and the changed width and fraction are set first, so preset 3 visibly resets them:
    // browser at 232, fraction 0.55, editor 1, and only panels 0 and 1 shown.
    workspace.setEditorPanel(6);
    workspace.applyLayoutPreset(3);
    EXPECT_TRUE(workspace.browserVisible);
    EXPECT_TRUE(workspace.editorVisible);
    EXPECT_EQ(workspace.editorMode, 1);
    EXPECT_EQ(workspace.browserWidth, 232);
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.55f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(workspace.isPanelVisible(i), i <= 1) << i;
    EXPECT_TRUE(workspace.pianoPanelButton.getToggleState());
    EXPECT_TRUE(workspace.browserButton.getToggleState());

    workspace.applyLayoutPreset(1);
    EXPECT_FALSE(workspace.isPanelVisible(0));
    EXPECT_FALSE(workspace.isPanelVisible(1));
    EXPECT_TRUE(workspace.focusTimelineButton.getToggleState());
    // Indices outside 0..7 report not visible.
    EXPECT_FALSE(workspace.isPanelVisible(8));
    EXPECT_FALSE(workspace.isPanelVisible(-1));

    // Steps asks for about 310 pixels, the timeline keeping at least 15 %.
    for (const auto& [height, fraction] : { std::pair { 796, 282.0f / 592.0f }, std::pair { 496, 0.15f } })
    {
        workspace.applyLayoutPreset(3);
        workspace.timelineFraction = 0.85f;
        workspace.browserVisible = false;
        workspace.setSize(1400, height);
        workspace.setEditorPanel(5);
        EXPECT_EQ(workspace.editorSplitArea.getHeight(), height - 196);
        EXPECT_FLOAT_EQ(workspace.timelineFraction, fraction) << height;
        EXPECT_EQ(workspace.editorMode, 5);
    }
    // Chosen again while shown, it keeps the fraction.
    workspace.timelineFraction = 0.85f;
    workspace.setEditorPanel(5);
    EXPECT_FLOAT_EQ(workspace.timelineFraction, 0.85f);
}

TEST_F(WorkspaceLayoutTest, ThePianoViewGenerationMovesWhenThePianoRollStopsBeingShown)
{
    workspace.setSize(1600, 928);
    workspace.setEditorPanel(1);
    // The generation moves on each change of whether the piano roll is shown: hiding it, showing
    // it, and replacing it with editor 3. It does not move on a repeated hide.
    const auto start = workspace.pianoViewGeneration;
    workspace.showPanel(1, false);
    EXPECT_EQ(workspace.pianoViewGeneration, start + 1);
    workspace.showPanel(1, false);
    EXPECT_EQ(workspace.pianoViewGeneration, start + 1) << "hiding it again";
    workspace.showPanel(1, true);
    EXPECT_EQ(workspace.pianoViewGeneration, start + 2);
    workspace.setEditorPanel(3);
    EXPECT_EQ(workspace.pianoViewGeneration, start + 3);
    EXPECT_FALSE(workspace.isPanelVisible(1));
    EXPECT_TRUE(workspace.isPanelVisible(3));
    // The Hide button on a docked editor that is not current changes nothing.
    panel(1).hideButton.onClick();
    EXPECT_EQ(workspace.pianoViewGeneration, start + 3);
    EXPECT_TRUE(workspace.editorVisible);
    // Hiding the current docked editor clears editorVisible, and the browser's Hide clears
    // browserVisible.
    panel(3).hideButton.onClick();
    EXPECT_FALSE(workspace.editorVisible);
    panel(0).hideButton.onClick();
    EXPECT_FALSE(workspace.browserVisible);
}

TEST_F(WorkspaceLayoutTest, TheStartPageCoversTheWorkAreaAndShowingItTwiceChangesNothing)
{
    ASSERT_NE(workspace.startPage, nullptr);
    EXPECT_TRUE(workspace.startPage->isVisible()) << "shown at the end of construction";
    EXPECT_TRUE(workspace.homeButton.getToggleState());
    // The page covers everything below the 38-pixel top bar of the 1600 × 928 Workspace.
    EXPECT_EQ(workspace.startPage->getBounds(), juce::Rectangle<int>(0, 38, 1600, 890));

    // A second show runs no layout pass: a changed width shows only after the next one.
    workspace.browserWidth = 300;
    workspace.showStartPage(true);
    EXPECT_EQ(panel(0).getWidth(), 232);

    // Continue hides the page and runs the layout pass that was held back. The new browser width
    // appears and the document revision does not change.
    const auto revision = workspace.documentSession.revision();
    workspace.startPage->content.continueButton.onClick();
    EXPECT_FALSE(workspace.startPage->isVisible());
    EXPECT_FALSE(workspace.homeButton.getToggleState());
    EXPECT_EQ(panel(0).getWidth(), 300);
    EXPECT_EQ(workspace.documentSession.revision(), revision);

    workspace.homeButton.onClick();
    EXPECT_TRUE(workspace.startPage->isVisible());
    workspace.setEditorPanel(2);
    EXPECT_FALSE(workspace.startPage->isVisible()) << "dock operations hide the page first";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
