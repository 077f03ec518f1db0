#include "workspace/dock/HoverHelpReadout.h"

#include "workspace/dock/WorkspaceCard.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

namespace quillvane::desktop
{

HoverHelpReadout::HoverHelpReadout()
{
    setName("Hover help");
}

void HoverHelpReadout::paint(juce::Graphics& g)
{
    juce::Rectangle<int> noHighlight;
    paintWorkspaceCard(g, getLocalBounds(), noHighlight);
    g.setColour(opaquePaletteColour(palette::displayText));
    g.setFont(juce::Font(13.0f, juce::Font::bold));
    g.drawFittedText("Hover help: point at a control to see what it does.", getLocalBounds().reduced(12, 4),
                     juce::Justification::centredLeft, 1);
}

} // namespace quillvane::desktop
