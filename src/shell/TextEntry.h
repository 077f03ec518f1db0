#pragma once

namespace juce
{
class Component;
} // namespace juce

namespace quillvane
{

// Whether the user is in the middle of typing or holding a value somewhere in this component's
// tree: a label whose text editor is open (which covers a slider's value box) or a slider with a
// mouse button held on it. Commands that would pull the ground from under that entry wait for it.
[[nodiscard]] bool isTextEntryActive(const juce::Component& component);

} // namespace quillvane
