/*
 * Builds the top-level window of a workflow editor, whose close button only calls the owner's
 * action, and sizes such windows from the user area of the display they open on.
 */
#include "workspace/workflow/WorkflowWindow.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <utility>

namespace quillvane::desktop
{

WorkflowWindow::WorkflowWindow(const juce::String& title, std::function<void()> closeAction)
    : juce::DocumentWindow(title, opaquePaletteColour(palette::panel), juce::DocumentWindow::closeButton,
                           true)
    , onClose(std::move(closeAction))
{
    setUsingNativeTitleBar(true);
    setResizable(true, true);
    setResizeLimits(600, 440, 1440, 1000);
}

WorkflowWindow::~WorkflowWindow() = default;

void WorkflowWindow::closeButtonPressed()
{
    // An empty action leaves the window open, because nothing here deletes it.
    if (onClose)
        onClose();
}

juce::Rectangle<int> workflowWindowSize(juce::Rectangle<int> userArea)
{
    // A 700 x 500 user area gives 660 x 440. A 1920 x 1080 area gives 800 x 680.
    return { std::clamp(userArea.getWidth() - 40, 600, 800),
             std::clamp(userArea.getHeight() - 60, 440, 680) };
}

juce::Rectangle<int> userAreaAround(juce::Rectangle<int> screenBounds)
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(screenBounds))
        return display->userArea;
    return { 0, 0, 1024, 640 };
}

} // namespace quillvane::desktop
