// The desktop menu check: the hidden main window's Workspace has its eight application menus,
// none empty, and the window shows a menu bar whose model gives one non-empty menu per name.
// (The messages keep the wording the check has on every platform.)

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

bool holdsAnItem(const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator items(menu); items.next();)
        if (!items.getItem().isSeparator)
            return true;
    return false;
}

int itemCount(const juce::PopupMenu& menu)
{
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator items(menu); items.next();)
        ++count;
    return count;
}

} // namespace

void runDesktopMenuChecks(juce::DocumentWindow& mainWindow)
{
    auto* workspace = dynamic_cast<Workspace*>(mainWindow.getContentComponent());
    const juce::StringArray names = Workspace::mainMenuNames();
    expect(names.size() == 8, "Expected eight desktop menus.");
    for (int i = 0; i < names.size(); ++i)
        expect(workspace != nullptr && holdsAnItem(workspace->createMainMenu(i)),
               "An application menu is empty.");

    auto* bar = dynamic_cast<juce::MenuBarComponent*>(mainWindow.getMenuBarComponent());
    juce::MenuBarModel* model = bar != nullptr ? bar->getModel() : nullptr;
    expect(model != nullptr && bar->isVisible() && model->getMenuBarNames().size() == names.size(),
           "The native Windows menu bar was not attached.");
    const juce::StringArray barNames = model->getMenuBarNames();
    for (int i = 0; i < barNames.size(); ++i)
    {
        // What the bar opens, which may differ from what the Workspace builds: nothing at all, or
        // only separators, leaves the musician an empty menu.
        const juce::PopupMenu menu = model->getMenuForIndex(i, barNames[i]);
        expect(itemCount(menu) > 0, "A Windows application menu is empty.");
        expect(holdsAnItem(menu), "An application menu is empty.");
    }
}

} // namespace quillvane::desktop
