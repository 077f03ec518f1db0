#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillvane::desktop
{

// A plain component whose layout, painting and keys are supplied by its owner: the Workspace
// builds the piano panel and the live keyboard panel from its own controls and keeps their
// arrangement next to the rest of its layout.
class LayoutSurface : public juce::Component
{
public:
    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    std::function<void()> onResized;
    std::function<void(juce::Graphics&)> onPaint;
    std::function<bool(const juce::KeyPress&)> onKey;
};

} // namespace quillvane::desktop
