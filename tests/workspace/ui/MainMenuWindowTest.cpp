// The main menus of a Workspace in a visible window with a menu bar: each menu opened as a user
// opens it, its pop-up photographed from the display (pop-ups are windows of their own) into
// build/ui-shots/menu-<name>.png, and the text-editor conditions read from the real focus.

#include "workspace/commands/MainMenus.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/DisplayShots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The menu bar a main window gives the Workspace: names and menus straight from it.
class WorkspaceMenuModel : public juce::MenuBarModel
{
public:
    explicit WorkspaceMenuModel(const Workspace& w)
        : workspace(w)
    {
    }
    juce::StringArray getMenuBarNames() override { return Workspace::mainMenuNames(); }
    juce::PopupMenu getMenuForIndex(int index, const juce::String&) override
    {
        return workspace.createMainMenu(index);
    }
    void menuItemSelected(int, int) override {}

private:
    const Workspace& workspace;
};

// A menu bar above the Workspace, and a text field beside the bar.
class MenuHost : public juce::Component
{
public:
    explicit MenuHost(Workspace& w)
        : workspace(w)
    {
        addAndMakeVisible(bar);
        addAndMakeVisible(field);
        addAndMakeVisible(workspace);
        setSize(workspace.getWidth(), workspace.getHeight() + barHeight);
    }
    ~MenuHost() override { bar.setModel(nullptr); }

    void resized() override
    {
        bar.setBounds(0, 0, getWidth() - 200, barHeight);
        field.setBounds(getWidth() - 200, 0, 200, barHeight);
        workspace.setBounds(0, barHeight, getWidth(), getHeight() - barHeight);
    }

    static constexpr int barHeight = 24;
    Workspace& workspace;
    WorkspaceMenuModel model { workspace };
    juce::MenuBarComponent bar { &model };
    juce::TextEditor field;
};

class MainMenuWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
};

TEST_F(MainMenuWindowTest, EachMenuOpensFromTheMenuBarAndIsPhotographed)
{
    Workspace workspace(true);
    MenuHost host(workspace);
    const tests::ui::ShownWindow window(host, &workspace.theme);
    waitForWorkspaceJob(workspace);
    ASSERT_TRUE(host.isShowing());
    EXPECT_EQ(host.bar.getNumChildComponents(), 8); // one item per menu name

    const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
    // Lets pending paints run and X draw them before a photograph.
    const auto settle = []
    {
        for (int round = 0; round < 5; ++round)
        {
            tests::ui::dispatchPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    };
    const auto names = Workspace::mainMenuNames();
    for (int index = 0; index < names.size(); ++index)
    {
        SCOPED_TRACE(names[index].toStdString());
        host.bar.showMenu(index);
        ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
        settle();
        EXPECT_TRUE(tests::photographDisplay("menu-" + names[index].toLowerCase() + ".png"));
        // Close the pop-up, wait for its window to go and the window below to draw again, so that
        // the next photograph shows one menu only.
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(tests::ui::dispatchUntil(
            [&] {
                return !tests::popupShowing() &&
                       juce::Desktop::getInstance().getNumComponents() == desktopWindows;
            }));
        host.repaint();
        settle();
    }
}

TEST_F(MainMenuWindowTest, AFocusedTextEditorOpensTheClipboardItemsAndAWritableOneUndo)
{
    Workspace workspace(true);
    MenuHost host(workspace);
    const tests::ui::ShownWindow window(host, &workspace.theme);
    waitForWorkspaceJob(workspace);
    host.field.grabKeyboardFocus();
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return host.field.hasKeyboardFocus(false); }));

    workspace.jobRunning = true;
    auto state = workspace.mainMenuState();
    auto edit = tests::menuEntries(workspace.createMainMenu(1));
    EXPECT_TRUE(state.textEditorFocused);
    EXPECT_TRUE(state.writableTextEditor);
    for (int id : { 2001, 2002, 2005, 2006, 2007, 2008, 2009 })
        EXPECT_TRUE(tests::menuItem(edit, id)->enabled) << id;
    EXPECT_FALSE(tests::menuItem(edit, 2010)->enabled);

    host.field.setReadOnly(true);
    state = workspace.mainMenuState();
    edit = tests::menuEntries(workspace.createMainMenu(1));
    EXPECT_TRUE(state.textEditorFocused);
    EXPECT_FALSE(state.writableTextEditor);
    EXPECT_FALSE(tests::menuItem(edit, 2001)->enabled);
    EXPECT_TRUE(tests::menuItem(edit, 2005)->enabled);
    workspace.jobRunning = false;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
