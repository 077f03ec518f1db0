// The main window: the Workspace under JUCE's 25-pixel menu bar of the eight main menus, in the
// Workspace's own theme. Every menu is built afresh from the Workspace each time it opens.

#include "app/Application.h"

#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

class DesktopMenuModel final : public juce::MenuBarModel
{
public:
    explicit DesktopMenuModel(Workspace& workspaceToUse)
        : workspace(workspaceToUse)
    {
    }

    juce::StringArray getMenuBarNames() override { return Workspace::mainMenuNames(); }

    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String&) override
    {
        return workspace.createMainMenu(topLevelMenuIndex);
    }

    void menuItemSelected(int menuItemID, int) override
    {
        // A choice that lands while a dialog holds the Workspace would act behind its back.
        if (menuItemID > 0 && !workspace.isCurrentlyBlockedByAnotherModalComponent())
            workspace.performMainMenuCommand(menuItemID);
    }

private:
    Workspace& workspace;
};

namespace
{

constexpr int desktopMenuBarHeight = 25;

} // namespace

Application::Window::Window(bool visible)
    : juce::DocumentWindow("Quillvane", juce::Colour(0xFF141921), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar(true);
    workspace = new Workspace(!visible);
    workspace->onToggleFullScreen = [this] { setFullScreen(!isFullScreen()); };
    workspace->onTitleChanged = [this](const juce::String& title) { setName(title); };
    // The title the Workspace keeps current from its next refresh on, already now: the starter
    // project is unsaved work, so it carries the mark from the first frame.
    setName(juce::String::fromUTF8("Quillvane \xe2\x80\x94 ") + workspace->currentProjectName() +
            (workspace->documentSession.hasUnsavedChanges() ? " *" : ""));
    setContentOwned(workspace, true);
    setResizable(true, true);

    menuModel = std::make_unique<DesktopMenuModel>(*workspace);
    setMenuBar(menuModel.get(), desktopMenuBarHeight);
    if (auto* bar = getMenuBarComponent())
        bar->setLookAndFeel(&workspace->getLookAndFeel());

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const juce::Rectangle<int> area =
        display != nullptr ? display->userArea : juce::Rectangle<int>(0, 0, 1600, 960);
    setResizeLimits(std::min(area.getWidth(), 960), std::min(area.getHeight(), 600), 7680, 4320);
    const int width = std::min(area.getWidth(), 1440);
    const int height = std::clamp(area.getHeight() - 36, 400, 900);
    if (display != nullptr)
        centreWithSize(width, height);
    else
        setBounds(0, 0, width, height);
    setVisible(visible);
}

Application::Window::~Window()
{
    if (auto* bar = getMenuBarComponent())
        bar->setLookAndFeel(nullptr);
    setMenuBar(nullptr);
    menuModel.reset();
    clearContentComponent();
}

void Application::Window::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

bool Application::Window::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress(juce::KeyPress::F10Key))
    {
        auto* bar = dynamic_cast<juce::MenuBarComponent*>(getMenuBarComponent());
        if (bar != nullptr && !workspace->isCurrentlyBlockedByAnotherModalComponent())
            bar->showMenu(0);
        return true;
    }
    return juce::DocumentWindow::keyPressed(key);
}

} // namespace quillvane::desktop
