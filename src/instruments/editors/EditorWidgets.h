#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce
{
class Component;
} // namespace juce

namespace quillvane
{

// Small pieces the editors of the built-in sounds share.

// True while the user is typing into the component (it or a descendant is a label whose text
// editor is open) or while it or one of its descendants holds the keyboard focus: a periodic
// refresh then leaves its value alone so that it does not overwrite what is being typed.
[[nodiscard]] bool isBeingEdited(const juce::Component& component);

// The rounded card behind every parameter control and the other cells of a parameter grid:
// panel colour, with the subtle outline (the strong one in increased contrast).
void paintControlPanel(juce::Graphics& g, juce::Rectangle<float> area);

// Where a grid cell draws its card: its local bounds inset by 3 on every side (never negative).
[[nodiscard]] juce::Rectangle<float> controlCardArea(const juce::Component& cell);

} // namespace quillvane
