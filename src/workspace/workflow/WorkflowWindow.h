#pragma once

// The top-level window of one workflow editor, the Undo History and the live keyboard: a
// document window whose close button runs the owner's close action instead of deleting
// anything, so the owner decides when (and whether) the window goes.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillvane::desktop
{

class WorkflowWindow : public juce::DocumentWindow
{
public:
    // On the desktop at once (still hidden), with the panel colour, only a close button, the
    // native title bar and a corner resizer within 600 x 440 to 1440 x 1000.
    WorkflowWindow(const juce::String& title, std::function<void()> closeAction);
    ~WorkflowWindow() override;

    void closeButtonPressed() override;

    std::function<void()> onClose;
};

// The size of a workflow editor window on a display whose user area is `userArea`: 40 less than
// its width within 600..800 and 60 less than its height within 440..680.
[[nodiscard]] juce::Rectangle<int> workflowWindowSize(juce::Rectangle<int> userArea);

// The user area of the display holding (or nearest to) `screenBounds`; 1024 x 640 at the origin
// when there is no display at all.
[[nodiscard]] juce::Rectangle<int> userAreaAround(juce::Rectangle<int> screenBounds);

} // namespace quillvane::desktop
