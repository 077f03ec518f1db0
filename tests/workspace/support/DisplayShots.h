#pragma once

// What the window tests of pop-up menus need of the display: whether a menu shows, a moment for
// X to draw, and a photograph of the whole screen (pop-up windows are windows of their own, so a
// component snapshot cannot hold them). Photographs go to the build's ui-shots folder.

#include "support/ui/UiTesting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <thread>

namespace quillvane::tests
{

inline bool popupShowing()
{
    auto* modal = juce::Component::getCurrentlyModalComponent(0);
    return modal != nullptr && modal->isShowing();
}

// Lets pending paints run and X draw them before a photograph.
inline void settleDisplay()
{
    for (int round = 0; round < 5; ++round)
    {
        ui::dispatchPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// The whole display as X holds it, pop-up windows included.
inline bool photographDisplay(const juce::String& name)
{
    const juce::File folder(QUILLVANE_UI_SHOTS_DIR);
    if (!ui::makeShotsFolder())
        return false;
    const juce::File file = folder.getChildFile(name);
    file.deleteFile();
    juce::ChildProcess import;
    if (!import.start(juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return false;
    // A bound against a hung tool, not a speed check.
    if (!import.waitForProcessToFinish(120'000) || import.getExitCode() != 0)
        return false;
    return file.getSize() > 0;
}

} // namespace quillvane::tests
