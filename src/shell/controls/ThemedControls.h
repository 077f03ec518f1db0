#pragma once

#include "shell/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane
{

// Colours that follow the appearance: each helper colours a component from the palette now and
// records the palette role in the component's properties (shell/ThemeProperties.h), so that
// applyThemeProperties (shell/ThemeColours.h) gives the same role's new colour after every
// appearance change without rebuilding the component. Message thread only.

// Sets the component's colour `colourId` (the JUCE colour id of the part to colour, for example
// juce::Label::textColourId) to the opaque colour of `paletteRole` (0-25) and records the role
// under "quillvane.colour.<colourId>".
void setThemedColour(juce::Component& component, int colourId, PaletteRole paletteRole);

// Shows `text` in secondary text while the editor is empty and records it under
// "quillvane.placeholder".
void setPlaceholderText(juce::TextEditor& editor, const juce::String& text);

// The panels' one-line text: plain, `fontHeight` high, in the text role, left-aligned and
// vertically centred in `area`, ending in an ellipsis when it does not fit.
void drawPanelText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight);

} // namespace quillvane
