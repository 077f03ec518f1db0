#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillvane::desktop
{

// The viewport of the timeline and of the piano roll. It tells its owner whenever it scrolls, so
// that what sits beside it (the track list, the loop ruler, the piano keys) can follow.
class TimelineViewport : public juce::Viewport
{
public:
    std::function<void(const juce::Rectangle<int>& visibleArea)> onVisibleAreaChanged;
    // The same, given the top y of the new visible area.
    std::function<void(int top)> onVisibleTopChanged;

    void visibleAreaChanged(const juce::Rectangle<int>& visibleArea) override
    {
        if (onVisibleAreaChanged)
            onVisibleAreaChanged(visibleArea);
        if (onVisibleTopChanged)
            onVisibleTopChanged(visibleArea.getY());
    }
};

} // namespace quillvane::desktop
