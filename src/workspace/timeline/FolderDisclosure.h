#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quillvane::desktop
{

// The button of a folder row that expands and collapses the folder. To assistive technology it is
// an expandable tree item, expanded while the button is toggled on; pressing or toggling it runs
// the button's click callback.
class FolderDisclosure : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    class Handler : public juce::AccessibilityHandler
    {
    public:
        explicit Handler(FolderDisclosure& button);

        [[nodiscard]] juce::String getTitle() const override;
        [[nodiscard]] juce::String getDescription() const override;
        [[nodiscard]] juce::String getHelp() const override;
        [[nodiscard]] juce::AccessibleState getCurrentState() const override;

    private:
        FolderDisclosure& button;
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

} // namespace quillvane::desktop
