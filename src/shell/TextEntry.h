#pragma once

#include <functional>

namespace juce
{
class Component;
} // namespace juce

namespace quillvane
{

// Whether the component or any of its descendants (depth first, stopping at the first) answers
// true.
[[nodiscard]] bool anyInComponentTree(const juce::Component& root,
                                      const std::function<bool(const juce::Component&)>& test);

// Whether the user is in the middle of typing or holding a value somewhere in this component's
// tree: a label whose text editor is open (which covers a slider's value box) or a slider with a
// mouse button held on it. Commands that would pull the ground from under that entry wait for it.
[[nodiscard]] bool isTextEntryActive(const juce::Component& component);

} // namespace quillvane
