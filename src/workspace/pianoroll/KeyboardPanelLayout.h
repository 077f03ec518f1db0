#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillvane::desktop
{

// The live keyboard's window: the MIDI input chooser and "Refresh MIDI" in a row at the top, a
// hint line below and the keys filling the rest. A narrow window gives the chooser no width and
// the button the row.
struct KeyboardPanelLayout
{
    juce::Rectangle<int> input;
    juce::Rectangle<int> refresh;
    juce::Rectangle<int> hint;
    juce::Rectangle<int> keys;
};

[[nodiscard]] KeyboardPanelLayout keyboardPanelLayout(juce::Rectangle<int> bounds);

} // namespace quillvane::desktop
