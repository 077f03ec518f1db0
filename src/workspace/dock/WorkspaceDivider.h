#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillvane::desktop
{

// The bar the user drags to share space: vertical beside the browser, horizontal between the
// timeline and the docked editor. It reports drags in screen coordinates and double-clicks; the
// Workspace turns them into sizes.
class WorkspaceDivider : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit WorkspaceDivider(bool isVertical);

    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    bool vertical;
    std::function<void(juce::Point<int>)> onDrag;
    std::function<void()> onDoubleClick;
};

} // namespace quillvane::desktop
