// The Undo History window of a headless Workspace on a virtual display: what it lists and says
// for each side of the history, that its buttons step one edit at a time and only while editing
// is allowed, that a row click changes nothing, and that there is one window.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/workflow/UndoHistoryPanel.h"
#include "workspace/workflow/WorkflowWindow.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "shell/Appearance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Must match the budget label exactly, including its two line breaks.
constexpr const char* budgetText =
    "Up to 256 edits / 256 MiB history budget.\nHistory clears when this project "
    "closes.\nNext action first. Undo and Redo work one edit at a time.";

class UndoHistoryWindowTest : public ::testing::Test
{
protected:
    // The dark appearance is set before the Workspace is built, so the panel is coloured from it.
    // The pixel checks in `OneWindowWithItsRowsAndLayout` rely on this.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        setAppearanceMode(appearanceDark);
        setSystemAppearance(true, false);
        workspace = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*workspace);
        // The startup job must end before any edit, because `editingAllowed` is checked by the
        // buttons.
        waitForWorkspaceJob(*workspace);
    }

    // Deferred closes are flushed while the Workspace still exists. Then the window that shows the
    // Workspace is destroyed before the Workspace itself.
    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
    }

    // Throws instead of using `ASSERT_*`, because gtest's fatal assertions only compile in
    // functions returning void. The `dynamic_cast` to a reference throws `std::bad_cast` if the
    // window's content is not an `UndoHistoryPanel`.
    UndoHistoryPanel& open()
    {
        workspace->showUndoHistory();
        tests::ui::dispatchPendingMessages();
        if (workspace->undoHistoryWindow == nullptr)
            throw std::runtime_error("the Undo History did not open");
        return dynamic_cast<UndoHistoryPanel&>(*workspace->undoHistoryWindow->getContentComponent());
    }

    // Each call is one `edit`, so two renames leave two undo steps, newest first.
    void renameSong(const std::string& title)
    {
        workspace->edit([&](Song& song) { song.title = title; });
    }

    // Declared first so JUCE outlives the Workspace, the window and the synthetic mouse.
    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(UndoHistoryWindowTest, AnEmptyHistorySaysSoOnBothSides)
{
    // Precondition: a fresh Workspace has nothing to undo.
    ASSERT_TRUE(workspace->documentSession.undoStepLabels().empty());
    UndoHistoryPanel& panel = open();
    EXPECT_EQ(workspace->undoHistoryWindow->getName(), "Undo History");
    EXPECT_TRUE(panel.emptyMessage.isVisible());
    EXPECT_EQ(panel.emptyMessage.getText(), "No edits to undo yet. Completed edits appear here.");
    EXPECT_EQ(panel.undoButton.getButtonText(), "Undo");
    EXPECT_FALSE(panel.undoButton.isEnabled());
    EXPECT_FALSE(panel.redoButton.isEnabled());
    EXPECT_EQ(panel.summary.getText(), "0 undo / 0 redo");
    EXPECT_EQ(panel.budget.getText(), budgetText);

    // Id 2 switches the panel to the redo side. That side is empty too, so the empty message
    // changes text rather than hiding.
    panel.historyChoice.setSelectedId(2);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(panel.emptyMessage.getText(), "No edits to redo. Undo an edit to make it available here.");
    EXPECT_EQ(panel.list.getTitle(), "Redo history, next edit first");
}

TEST_F(UndoHistoryWindowTest, TheButtonsStepOneEditPerClickAndOnlyWhileEditingIsAllowed)
{
    renameSong("First");
    renameSong("Second");
    const auto labels = workspace->documentSession.undoStepLabels();
    ASSERT_EQ(labels.size(), 2u);
    UndoHistoryPanel& panel = open();
    // Row 0 is the newest edit, and the same label appears in the Undo button. A row index past
    // the end gives an empty name instead of failing.
    ASSERT_EQ(panel.getNumRows(), 2);
    EXPECT_EQ(panel.getNameForRow(0), juce::String(labels[0]));
    EXPECT_EQ(panel.getNameForRow(2), "");
    EXPECT_EQ(panel.undoButton.getButtonText(), "Undo " + juce::String(labels[0]));
    EXPECT_EQ(panel.summary.getText(), "2 undo / 0 redo");
    EXPECT_FALSE(panel.emptyMessage.isVisible());

    // A row click only selects.
    mouse.click(panel.list, { 40.0f, 15.0f });
    // Point (40, 15) lies in the first row. Only the selection moves; the song keeps the newer
    // title.
    EXPECT_EQ(panel.list.getSelectedRow(), 0);
    EXPECT_EQ(workspace->documentSession.song().title, "Second");

    // One click undoes only the newest rename, "Second" back to "First", moving one step from the
    // undo side to the redo side.
    mouse.click(panel.undoButton);
    EXPECT_EQ(workspace->documentSession.song().title, "First");
    EXPECT_EQ(panel.summary.getText(), "1 undo / 1 redo");
    EXPECT_TRUE(panel.redoButton.isEnabled());
    // The Redo button names the step just undone, which was `labels[0]`.
    EXPECT_EQ(panel.redoButton.getButtonText(), "Redo " + juce::String(labels[0]));

    // A background job disables both until it ends.
    workspace->jobRunning = true;
    // Setting `jobRunning` directly sends no notification, so the panel is refreshed by hand to
    // pick it up.
    panel.refreshHistory();
    EXPECT_FALSE(panel.undoButton.isEnabled());
    EXPECT_FALSE(panel.redoButton.isEnabled());
    workspace->jobRunning = false;
    panel.refreshHistory();
    // If the button stays disabled, the message prints what `editingAllowed` returned.
    ASSERT_TRUE(panel.redoButton.isEnabled()) << workspace->editingAllowed();

    mouse.click(panel.redoButton);
    EXPECT_EQ(workspace->documentSession.song().title, "Second") << workspace->statusLine.getText();
    EXPECT_EQ(panel.summary.getText(), "2 undo / 0 redo");
}

TEST_F(UndoHistoryWindowTest, OneWindowWithItsRowsAndLayout)
{
    renameSong("First");
    renameSong("Second");
    UndoHistoryPanel& panel = open();
    juce::DocumentWindow* first = workspace->undoHistoryWindow.get();
    workspace->showUndoHistory();
    // A second show reuses the open window, so the generation counter stays at 1.
    EXPECT_EQ(workspace->undoHistoryWindow.get(), first);
    EXPECT_EQ(workspace->undoHistoryGeneration, 1u);

    // At 500 × 460 with 12 px margins: the list is 500 − 24 = 476 wide. The buttons are 90 wide
    // with an 8 px gap, at 300 and 398, so the second ends at 488 = 500 − 12. They sit at y 418,
    // so they end at 448 = 460 − 12.
    panel.setSize(500, 460);
    EXPECT_EQ(panel.list.getBounds(), juce::Rectangle<int>(12, 76, 476, 260));
    EXPECT_EQ(panel.undoButton.getBounds(), juce::Rectangle<int>(300, 418, 90, 30));
    EXPECT_EQ(panel.redoButton.getBounds(), juce::Rectangle<int>(398, 418, 90, 30));

    panel.list.selectRow(0);
    tests::ui::dispatchPendingMessages();
    const juce::Image shot = tests::ui::snapshotOf(panel);

    // Samples column 14 near the top of the list: first inside the selected row 0, then 30 px
    // lower with a different expected colour. Both values belong to the dark appearance set in
    // `SetUp`.
    EXPECT_EQ(shot.getPixelAt(14, 76 + 5).getARGB(), 0xFF343537u);
    EXPECT_EQ(shot.getPixelAt(14, 76 + 35).getARGB(), 0xFF202124u);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*first), "undo-history.png"));

    // The close button closes it after the handler has returned.
    first->closeButtonPressed();
    EXPECT_NE(workspace->undoHistoryWindow, nullptr);
    tests::ui::dispatchPendingMessages();
    // The close only takes effect once the posted message runs, so the pointer is cleared by the
    // dispatch above and not by `closeButtonPressed` itself.
    EXPECT_EQ(workspace->undoHistoryWindow, nullptr);
    (void)open();
    // Reopening after a close builds a new window, so the generation counter moves to 2.
    EXPECT_EQ(workspace->undoHistoryGeneration, 2u);
}

// The panel is built alone with a session source that returns null and a step action that only
// counts.
TEST(UndoHistoryPanelAlone, WithoutAProjectItSaysSoAndStepsNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    int steps = 0;
    UndoHistoryPanel::Actions actions;
    actions.session = []() -> const DocumentSession* { return nullptr; };
    actions.step = [&steps](bool) { ++steps; };
    UndoHistoryPanel panel(std::move(actions));
    EXPECT_EQ(panel.emptyMessage.getText(), "No open project.");
    EXPECT_TRUE(panel.emptyMessage.isVisible());
    EXPECT_EQ(panel.summary.getText(), "");
    EXPECT_FALSE(panel.undoButton.isEnabled());
    panel.undoButton.triggerClick();
    tests::ui::dispatchPendingMessages();
    // The click is delivered through the message loop. With no project the counter must still be 0
    // afterwards.
    EXPECT_EQ(steps, 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
