// The shortcut reference in its dialog window on a display: typed keys reach the search field and
// filter the list at once, each keystroke scrolls back to the top, and snapshots of the full and
// the filtered reference go to build/ui-shots/ for people to look at.

#include "../ThemeTesting.h"
#include "shell/ShortcutHelpPanel.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

class ShortcutHelpWindowTest : public tests::JuceComponentTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
};

TEST_F(ShortcutHelpWindowTest, TypingFiltersTheListAndEveryKeystrokeScrollsBackToTheTop)
{
    juce::Component::SafePointer<juce::DialogWindow> window(showShortcutHelpWindow(nullptr));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return window->isShowing(); }));
    EXPECT_EQ(window->getName(), "Quillvane keyboard shortcuts");
    EXPECT_TRUE(window->isResizable());
    auto* panel = dynamic_cast<ShortcutHelpPanel*>(window->getContentComponent());
    ASSERT_NE(panel, nullptr);
    auto& search = panel->searchField();
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return search.hasKeyboardFocus(false); }));
    ASSERT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*panel), "shortcut-reference.png"));

    auto& viewport = panel->listViewport();
    auto& rows = panel->rowList();
    const int fullHeight = rows.getHeight();
    EXPECT_GT(fullHeight, viewport.getHeight());

    for (const char* key : { "c", "t", "r", "l", "+", "d" })
    {
        SCOPED_TRACE(key);
        viewport.setViewPosition(0, 60);
        tests::ui::typeText(search, key, 0);
        EXPECT_EQ(viewport.getViewPosition(), juce::Point<int>(0, 0));
    }
    EXPECT_EQ(search.getText(), "ctrl+d");
    EXPECT_EQ(rows.getHeight(), 216);
    ASSERT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*panel), "shortcut-reference-ctrl-d.png"));

    // Letters that match nothing leave only the empty-result line; deleting them brings all back.
    tests::ui::typeText(search, "zzz", 0);
    EXPECT_EQ(rows.getHeight(), 48);
    ASSERT_EQ(rows.labels().size(), 1u);
    EXPECT_EQ(rows.labels()[0]->getText(), "No shortcuts match this search.");
    search.setText("   ", true);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(rows.getHeight(), fullHeight);

    // A narrow window: taller rows, still no horizontal scroll bar.
    window->setSize(560, 520);
    tests::ui::dispatchPendingMessages();
    EXPECT_FALSE(viewport.isHorizontalScrollBarShown());
    EXPECT_EQ(rows.getWidth(), viewport.getWidth() - viewport.getScrollBarThickness());
    EXPECT_EQ(rows.labels()[1]->getHeight(), 56);

    window->exitModalState(0);
    delete window.getComponent();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
