/*
 * Walks a component tree depth first, testing each parent before its children and returning at the
 * first match. isTextEntryActive passes a test for a label with an open editor or a slider with
 * the mouse held on it.
 */
#include "shell/TextEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane
{

bool anyInComponentTree(const juce::Component& root, const std::function<bool(const juce::Component&)>& test)
{
    if (test(root))
        return true;
    for (const juce::Component* child : root.getChildren())
        if (anyInComponentTree(*child, test))
            return true;
    return false;
}

bool isTextEntryActive(const juce::Component& component)
{
    return anyInComponentTree(component,
                              [](const juce::Component& c)
                              {
                                  if (const auto* label = dynamic_cast<const juce::Label*>(&c))
                                      return label->isBeingEdited();
                                  // A component that is neither a label nor a slider never counts.
                                  const auto* slider = dynamic_cast<const juce::Slider*>(&c);
                                  return slider != nullptr && slider->isMouseButtonDown();
                              });
}

} // namespace quillvane
