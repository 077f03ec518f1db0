#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

// The strip at the foot of the Workspace that explains the control under the pointer or the
// focused one, shown while hover help is on. The Workspace's tick decides what to explain and
// hands it over; the strip keeps the last explanation until it is given another.
class HoverHelpReadout : public juce::Component
{
public:
    HoverHelpReadout();
    void paint(juce::Graphics& g) override;

    // Shows a new explanation; the same one again changes nothing.
    void setHelp(const juce::String& title, const juce::String& text);
    [[nodiscard]] const juce::String& helpTitle() const noexcept { return title; }
    [[nodiscard]] const juce::String& helpText() const noexcept { return text; }

private:
    juce::String title { "Hover Help" };
    juce::String text { "Point to a control or focus it with Tab for help." };
};

} // namespace quillvane::desktop
