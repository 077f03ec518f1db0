/*
 * Paints a placeholder as a rounded panel with a thin outline, then its title, with the arrival
 * line under the title when the strip is tall enough.
 */
#include "workspace/core/PlaceholderPanel.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <utility>

namespace quillvane::desktop
{

PlaceholderPanel::PlaceholderPanel(juce::String title)
    : title_(std::move(title))
{
}

void PlaceholderPanel::paint(juce::Graphics& g)
{
    // Inset by 1.5 pixels so that the 1-pixel outline drawn on these bounds stays inside the
    // component and is not clipped at its edge.
    const auto bounds = getLocalBounds().toFloat().reduced(1.5f);
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRoundedRectangle(bounds, 6.0f);
    g.setColour(opaquePaletteColour(palette::subtleLine));
    g.drawRoundedRectangle(bounds, 6.0f, 1.0f);

    // Title and line as one centred block; a strip too low for both shows the title alone.
    auto text = getLocalBounds().reduced(10, 4);
    // Example: a 60-pixel panel leaves 52 pixels after the 4-pixel insets, so both lines fit in a
    // centred 40-pixel block, with the title in its top 22 pixels and the arrival line in its
    // bottom 18.
    const bool twoLines = text.getHeight() >= 40;
    auto titleArea = twoLines ? text.withSizeKeepingCentre(text.getWidth(), 40).removeFromTop(22) : text;
    g.setColour(opaquePaletteColour(palette::text));
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawFittedText(title_, titleArea, juce::Justification::centred, 1);
    if (!twoLines)
        return;
    g.setColour(opaquePaletteColour(palette::secondaryText));
    g.setFont(juce::Font(12.0f));
    g.drawFittedText(arrivalText, text.withSizeKeepingCentre(text.getWidth(), 40).removeFromBottom(18),
                     juce::Justification::centred, 1);
}

} // namespace quillvane::desktop
