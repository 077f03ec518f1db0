// The desktop menu check on the program's own hidden main window: it passes as the window is
// built, and fails with its sentence when the menu bar is gone or a menu of the bar is empty or only
// separators.

#include "app/Application.h"

#include "selfcheck/harness/SelfChecks.h"

#include "support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The eight names with nothing in any menu.
class EmptyMenus final : public juce::MenuBarModel
{
public:
    juce::StringArray getMenuBarNames() override { return Workspace::mainMenuNames(); }
    juce::PopupMenu getMenuForIndex(int, const juce::String&) override { return {}; }
    void menuItemSelected(int, int) override {}
};

// The eight names, each menu holding only a separator.
class SeparatorMenus final : public juce::MenuBarModel
{
public:
    juce::StringArray getMenuBarNames() override { return Workspace::mainMenuNames(); }
    juce::PopupMenu getMenuForIndex(int, const juce::String&) override
    {
        juce::PopupMenu menu;
        // addSeparator drops a leading separator; an item marked as one stays.
        juce::PopupMenu::Item separator;
        separator.isSeparator = true;
        menu.addItem(std::move(separator));
        return menu;
    }
    void menuItemSelected(int, int) override {}
};

std::string menuFailure(juce::DocumentWindow& window)
{
    try
    {
        runDesktopMenuChecks(window);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return {};
}

using DesktopMenuChecksTest = tests::WorkspaceTest;

TEST_F(DesktopMenuChecksTest, TheHiddenMainWindowPassesAndABrokenBarFails)
{
    Application::Window window(false);
    EXPECT_EQ(menuFailure(window), "");

    EmptyMenus empty;
    window.setMenuBar(&empty);
    EXPECT_EQ(menuFailure(window), "A Windows application menu is empty.");

    SeparatorMenus separators;
    window.setMenuBar(&separators);
    EXPECT_EQ(menuFailure(window), "An application menu is empty.");

    window.setMenuBar(nullptr);
    EXPECT_EQ(menuFailure(window), "The native Windows menu bar was not attached.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
