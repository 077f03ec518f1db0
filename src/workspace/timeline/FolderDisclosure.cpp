#include "workspace/timeline/FolderDisclosure.h"

namespace quillvane::desktop
{
namespace
{

// Both actions run the click callback, and only while the button is still there: a screen reader
// may hold the handler's actions a little longer than the row keeps its button.
juce::AccessibilityActions disclosureActions(FolderDisclosure& button)
{
    const auto click = [safe = juce::Component::SafePointer<FolderDisclosure>(&button)]
    {
        if (safe != nullptr && safe->onClick)
            safe->onClick();
    };
    return juce::AccessibilityActions()
        .addAction(juce::AccessibilityActionType::press, click)
        .addAction(juce::AccessibilityActionType::toggle, click);
}

} // namespace

FolderDisclosure::Handler::Handler(FolderDisclosure& disclosure)
    : juce::AccessibilityHandler(disclosure, juce::AccessibilityRole::treeItem, disclosureActions(disclosure))
    , button(disclosure)
{
}

juce::String FolderDisclosure::Handler::getTitle() const
{
    const juce::String title = button.getTitle();
    return title.isNotEmpty() ? title : button.getButtonText();
}

juce::String FolderDisclosure::Handler::getDescription() const
{
    return button.getDescription();
}

juce::String FolderDisclosure::Handler::getHelp() const
{
    return button.getTooltip();
}

juce::AccessibleState FolderDisclosure::Handler::getCurrentState() const
{
    auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
    return button.getToggleState() ? state.withExpanded() : state;
}

std::unique_ptr<juce::AccessibilityHandler> FolderDisclosure::createAccessibilityHandler()
{
    return std::make_unique<Handler>(*this);
}

} // namespace quillvane::desktop
