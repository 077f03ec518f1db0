#include "workspace/dock/HoverHelpReadout.h"

#include "workspace/dock/WorkspaceCard.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>

namespace quillvane::desktop
{

HoverHelpReadout::HoverHelpReadout()
{
    setName("Hover Help");
}

void HoverHelpReadout::setHelp(const juce::String& newTitle, const juce::String& newText)
{
    if (newTitle == title && newText == text)
        return;
    title = newTitle;
    text = newText;
    repaint();
}

void HoverHelpReadout::paint(juce::Graphics& g)
{
    juce::Rectangle<int> noHighlight;
    paintWorkspaceCard(g, getLocalBounds(), noHighlight);
    auto area = getLocalBounds().reduced(10, getHeight() < 60 ? 3 : 8);
    const int titleWidth = std::min(area.getWidth() / 4, 130);
    g.setColour(opaquePaletteColour(palette::displayText));
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    g.drawFittedText(title, area.removeFromLeft(titleWidth), juce::Justification::centredLeft, 1);
    area.removeFromLeft(6);
    g.setColour(opaquePaletteColour(palette::displayCaption));
    g.setFont(juce::Font(11.0f));
    g.drawFittedText(text, area, juce::Justification::centredLeft, std::max(1, area.getHeight() / 13));
}

} // namespace quillvane::desktop
