/*
 * A titled frame with Float and Hide buttons around a content component, which moves between its
 * owner and a window of its own. The constructor adds the panel to its owner, so a new panel
 * starts docked. setFloating builds a FloatingWindow that shows the panel without owning it, and
 * tears that window down to dock again. It remembers the window's last bounds for the next float
 * and fits them onto a display. The buttons, the window's close button and key presses do nothing
 * themselves; they call onFloat, onHide and onKey, which the owner sets.
 */
#include "workspace/dock/DockPanel.h"

#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <cstdint>

namespace quillvane::desktop
{
namespace
{

// Upper resize limits for a floating window.
constexpr int maximumWindowWidth = 7680;
constexpr int maximumWindowHeight = 4320;

} // namespace

DockPanel::FloatingWindow::FloatingWindow(const juce::String& name, juce::Colour background, DockPanel& owner)
    : juce::DocumentWindow(name, background, juce::DocumentWindow::allButtons, true)
    , panel(&owner)
{
}

// Closing never destroys the window; it asks the owner through onHide. With no onHide set, the
// close button does nothing.
void DockPanel::FloatingWindow::closeButtonPressed()
{
    if (panel != nullptr && panel->onHide)
        panel->onHide();
}

DockPanel::DockPanel(const juce::String& panelTitle, juce::Component& panelContent,
                     juce::Component& panelOwner, bool browserPanel)
    : content(panelContent)
    , owner(panelOwner)
    , isBrowserPanel(browserPanel)
    , title(panelTitle)
{
    setName(title);
    floatButton.setTooltip("Move this panel between the workspace and its own window");
    hideButton.setTooltip("Hide this panel. Reopen it from the View menu.");
    // Each button only forwards to its callback, so an unset callback makes the click a no-op.
    floatButton.onClick = [this]
    {
        if (onFloat)
            onFloat();
    };
    hideButton.onClick = [this]
    {
        if (onHide)
            onHide();
    };
    addAndMakeVisible(content);
    addAndMakeVisible(floatButton);
    addAndMakeVisible(hideButton);
    owner.addAndMakeVisible(this);
}

DockPanel::~DockPanel()
{
    // The window is emptied before it is destroyed, so resetting it never deletes this panel. The
    // content, owned elsewhere, is then detached.
    if (floatingWindow != nullptr)
    {
        floatingWindow->clearContentComponent();
        floatingWindow.reset();
    }
    removeChildComponent(&content);
}

void DockPanel::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::panel));
    g.setColour(opaquePaletteColour(palette::text));
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    // The title stops 116 px short of the right edge, keeping it clear of the Hide and Float
    // buttons (46 + 4 + 48 px plus insets).
    g.drawText(title, 8, 0, std::max(0, getWidth() - 116), headerHeight, juce::Justification::centredLeft,
               true);
    g.setColour(opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    g.fillRect(0, headerHeight - 1, getWidth(), 1);
}

bool DockPanel::keyPressed(const juce::KeyPress& key)
{
    // Unhandled keys return false, so JUCE passes them on to the parents.
    return onKey ? onKey(key) : false;
}

void DockPanel::resized()
{
    auto area = getLocalBounds();
    // The header is capped at the panel's height, so a panel shorter than headerHeight leaves the
    // content an empty area rather than a negative one.
    auto header = area.removeFromTop(std::min(headerHeight, area.getHeight())).reduced(3);
    hideButton.setBounds(header.removeFromRight(46));
    header.removeFromRight(4);
    floatButton.setBounds(header.removeFromRight(48));
    content.setBounds(area);
    if (onResized)
        onResized();
}

juce::Rectangle<int> DockPanel::defaultFloatingBounds(juce::Rectangle<int> ownerOnScreen, bool browserPanel)
{
    // Example: an owner at (100, 50) sized 1200 x 800 and a non-browser panel give x = 100 + 600 -
    // 430 = 270 and y = 50 + 400 - 250 = 200.
    const int width = browserPanel ? 320 : 860;
    const int height = 500;
    const int x = ownerOnScreen.getX() + ownerOnScreen.getWidth() / 2 - width / 2;
    const int y = ownerOnScreen.getY() + ownerOnScreen.getHeight() / 2 - height / 2;
    return { x, y, width, height };
}

juce::Rectangle<int> DockPanel::fitIntoArea(juce::Rectangle<int> bounds, juce::Rectangle<int> userArea)
{
    // The size is clipped first, so the position fit below always has room.
    const int width = std::min(bounds.getWidth(), userArea.getWidth());
    const int height = std::min(bounds.getHeight(), userArea.getHeight());
    // In 64 bits: remembered bounds come from a file and may lie anywhere in the int range.
    const auto fit = [](int start, int size, int areaStart, int areaSize)
    {
        // Example with an area at x 0 and width 1920: start -50 gives 0, and start 1800 with width
        // 300 ends at 2100, so it gives 1920 - 300 = 1620.
        if (start < areaStart)
            return areaStart;
        if (static_cast<std::int64_t>(start) + size > static_cast<std::int64_t>(areaStart) + areaSize)
            return std::max(areaStart, areaStart + areaSize - size);
        return start;
    };
    return { fit(bounds.getX(), width, userArea.getX(), userArea.getWidth()),
             fit(bounds.getY(), height, userArea.getY(), userArea.getHeight()), width, height };
}

void DockPanel::setFloating(bool floating, juce::Rectangle<int> requested)
{
    // Asking for the current state does nothing, so repeated calls are harmless.
    if (floating == isFloating())
        return;

    if (!floating)
    {
        // The window's bounds are kept before it goes, so the next float reopens where the user
        // left it.
        floatingBounds = floatingWindow->getBounds();
        floatingWindow->clearContentComponent();
        floatingWindow.reset();
        owner.addAndMakeVisible(this);
        floatButton.setButtonText("Float");
        return;
    }

    // Priority: a requested rectangle of positive size, then the remembered bounds, then the
    // default centred on the owner.
    if (requested.getWidth() > 0 && requested.getHeight() > 0)
        floatingBounds = requested;
    if (floatingBounds.getWidth() <= 0 || floatingBounds.getHeight() <= 0)
        floatingBounds = defaultFloatingBounds(owner.getScreenBounds(), isBrowserPanel);

    auto window = std::make_unique<FloatingWindow>(getName(), opaquePaletteColour(palette::panel), *this);
    window->setUsingNativeTitleBar(true);
    window->setResizable(true, false);
    window->setResizeLimits(isBrowserPanel ? 240 : 600, isBrowserPanel ? 360 : 350, maximumWindowWidth,
                            maximumWindowHeight);
    // The window shows the panel without owning it, which is what lets the destructor and the
    // docking path destroy the window alone.
    window->setContentNonOwned(this, false);
    window->setName(title);
    // The window is a top-level component outside the owner's hierarchy, so it gets the owner's
    // look and feel explicitly.
    window->setLookAndFeel(&owner.getLookAndFeel());
    floatingWindow = std::move(window);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(floatingBounds);
    // Remembered bounds are fitted into the user area of the display that getDisplayForRect
    // returns. When none is returned, they are used unchanged.
    floatingWindow->setBounds(display != nullptr ? fitIntoArea(floatingBounds, display->userArea)
                                                 : floatingBounds);
    floatButton.setButtonText("Dock");
    // The panel itself may have been hidden while docked, so it is made visible before its window
    // is shown.
    setVisible(true);
    showWindow(true);
}

bool DockPanel::isShownToUser() const
{
    return floatingWindow != nullptr ? floatingWindow->isVisible() : isVisible();
}

void DockPanel::showWindow(bool show)
{
    // Docked panels have no window, so this does nothing for them.
    if (floatingWindow == nullptr)
        return;
    floatingWindow->setVisible(show);
    if (show)
    {
        floatingWindow->toFront(true);
        // The focus goes to the panel so that key presses in the floating window can reach
        // keyPressed and onKey.
        grabKeyboardFocus();
    }
}

} // namespace quillvane::desktop
