#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillvane::desktop
{

// The strip at the foot of the Workspace that explains the control under the pointer or the
// focused one, shown while hover help is on. The Workspace's tick decides what to explain and
// hands it over; the strip keeps the last explanation until it is given another. Low strips put
// the title, the text and the guide button on one row; taller ones give the text its own lines.
class HoverHelpReadout : public juce::Component
{
public:
    HoverHelpReadout();
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shows a new explanation: each label changes only when its text does, and the text is
    // always the text label's tooltip too, so a text too long for the strip can be read whole.
    void setHelp(const juce::String& title, const juce::String& text);
    [[nodiscard]] juce::String helpTitle() const { return titleLabel.getText(); }
    [[nodiscard]] juce::String helpText() const { return textLabel.getText(); }

    juce::Label titleLabel;
    juce::Label textLabel;
    juce::TextButton userGuideButton { "User guide" };
    std::function<void()> onUserGuide;
};

} // namespace quillvane::desktop
