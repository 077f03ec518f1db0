#include "shell/TextEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane
{

bool isTextEntryActive(const juce::Component& component)
{
    if (const auto* label = dynamic_cast<const juce::Label*>(&component);
        label != nullptr && label->isBeingEdited())
        return true;
    if (const auto* slider = dynamic_cast<const juce::Slider*>(&component);
        slider != nullptr && slider->isMouseButtonDown())
        return true;
    for (const juce::Component* child : component.getChildren())
        if (isTextEntryActive(*child))
            return true;
    return false;
}

} // namespace quillvane
