// The accessibility handler of a folder row's disclosure button: an expandable tree item whose
// press and toggle run the button's click, and which does nothing once the button is gone.

#include "workspace/timeline/FolderDisclosure.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using FolderDisclosureTest = tests::WorkspaceTest;

TEST_F(FolderDisclosureTest, PressAndToggleRunTheClickAndTheStateReportsExpanded)
{
    auto button = std::make_unique<FolderDisclosure>("Drums");
    button->setTooltip("Expand or collapse this folder");
    button->setDescription("Folder with three tracks");
    int clicks = 0;
    button->onClick = [&]
    {
        // The click flips the toggle state, which the handler reports as expanded.
        ++clicks;
        button->setToggleState(!button->getToggleState(), juce::dontSendNotification);
    };
    // The handler refers to the button but is owned separately, so the two can be destroyed in
    // either order.
    auto owned = std::make_unique<FolderDisclosure::Handler>(*button);
    auto& handler = *owned;

    // Role, title, description and help all come from the button: its text serves as the title
    // until an explicit title is set.
    EXPECT_EQ(handler.getRole(), juce::AccessibilityRole::treeItem);
    EXPECT_EQ(handler.getTitle(), "Drums");
    EXPECT_EQ(handler.getDescription(), "Folder with three tracks");
    EXPECT_EQ(handler.getHelp(), "Expand or collapse this folder");
    EXPECT_TRUE(handler.getCurrentState().isExpandable());
    EXPECT_FALSE(handler.getCurrentState().isExpanded());

    // Press and toggle both run onClick, and each returns true when invoked.
    EXPECT_TRUE(handler.getActions().invoke(juce::AccessibilityActionType::press));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(handler.getCurrentState().isExpanded());
    EXPECT_TRUE(handler.getActions().invoke(juce::AccessibilityActionType::toggle));
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(handler.getCurrentState().isExpanded());
    EXPECT_TRUE(handler.getCurrentState().isExpandable());

    button->setTitle("Drum folder");
    EXPECT_EQ(handler.getTitle(), "Drum folder") << "an explicit title wins over the text";

    // The actions are copied out before both objects are destroyed, and invoking them afterwards
    // must not run onClick.
    const auto actions = handler.getActions();
    owned.reset();
    button.reset();
    actions.invoke(juce::AccessibilityActionType::press);
    EXPECT_EQ(clicks, 2) << "no click once the button is gone";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
