/*
 * Each helper writes its record into the component's properties before it applies the current
 * colour, so a later theme walk finds the role the component shows now.
 */
#include "shell/controls/ThemedControls.h"

#include "shell/PaletteColours.h"
#include "shell/ThemeProperties.h"

namespace quillvane
{

void setThemedColour(juce::Component& component, int colourId, PaletteRole paletteRole)
{
    // Checked only in debug builds.
    jassert(paletteRole >= 0 && paletteRole < paletteRoleCount);
    // The key joins the prefix and the decimal id: colour id 42 gives "quillvane.colour.42".
    component.getProperties().set(juce::Identifier(theme::colourPrefix + juce::String(colourId)),
                                  paletteRole);
    component.setColour(colourId, opaquePaletteColour(paletteRole));
}

void setPlaceholderText(juce::TextEditor& editor, const juce::String& text)
{
    editor.getProperties().set(theme::placeholder, text);
    editor.setTextToShowWhenEmpty(text, opaquePaletteColour(palette::secondaryText));
}

void drawPanelText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight)
{
    g.setColour(opaquePaletteColour(palette::text));
    g.setFont(juce::Font(fontHeight, juce::Font::plain));
    g.drawText(text, area, juce::Justification::centredLeft, true);
}

} // namespace quillvane
