#pragma once

// The Workspace's dialogs as a window test finds, answers and clears them: they are asynchronous
// alert windows on the display, found by their title.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::tests
{

// The showing alert window with this title, or null.
inline juce::AlertWindow* shownAlert(const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (alert->getName() == title && alert->isShowing())
                return alert;
    return nullptr;
}

// The dialog's button with this text, or null.
inline juce::TextButton* alertButton(juce::Component& alert, const juce::String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Ends every alert window still open, as its dismissal would (result 0); the caller then runs
// the messages that causes.
inline void dismissAlerts()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            alert->exitModalState(0);
}

} // namespace quillvane::tests
