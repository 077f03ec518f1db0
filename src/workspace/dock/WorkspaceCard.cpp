/*
 * Paints the display card in layers: background, one-pixel outline, then a top glow fading to
 * nothing unless increased contrast is on. The highlight field follows, clipped to the card, and
 * on cards taller than 16 pixels two separator lines beside it.
 */
#include "workspace/dock/WorkspaceCard.h"

#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace quillvane::desktop
{

void paintWorkspaceCard(juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int>& highlight)
{
    // An empty area draws nothing and leaves highlight as it was.
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    const bool contrast = isIncreasedContrast();
    const auto card = area.toFloat();
    const auto outline = opaquePaletteColour(palette::displayOutline);
    g.setColour(opaquePaletteColour(palette::displayBackground));
    g.fillRoundedRectangle(card, 8.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(card.getX() + 0.5f, card.getY() + 0.5f, std::max(0.0f, card.getWidth() - 1.0f),
                           std::max(0.0f, card.getHeight() - 1.0f), 8.0f, 1.0f);
    if (!contrast)
    {
        const auto glow = opaquePaletteColour(palette::displayText);
        g.setGradientFill(juce::ColourGradient(glow.withAlpha(0.07f), 0.0f, card.getY(), glow.withAlpha(0.0f),
                                               0.0f, card.getBottom(), false));
        g.fillRoundedRectangle(card.reduced(1.0f), 7.0f);
    }

    // The highlight is clipped to the card inset by 2 pixels and written back, so a highlight that
    // misses the card comes back empty and no field is drawn.
    highlight = highlight.getIntersection(area.reduced(2));
    if (highlight.getWidth() <= 0 || highlight.getHeight() <= 0)
        return;
    const auto field = highlight.toFloat();
    g.setColour(opaquePaletteColour(palette::displayField));
    g.fillRoundedRectangle(field, 5.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(field.getX() + 0.5f, field.getY() + 0.5f, std::max(0.0f, field.getWidth() - 1.0f),
                           std::max(0.0f, field.getHeight() - 1.0f), 5.0f, 1.0f);
    if (area.getHeight() <= 16)
        return;
    g.setColour(outline.withAlpha(contrast ? 1.0f : 0.45f));
    // Example: a card from x = 0 to 200 with the field from 50 to 120 gets lines at x = 43 and x =
    // 125, each skipped when within 8 pixels of the card's sides.
    for (const int x : { highlight.getX() - 7, highlight.getRight() + 5 })
        if (x > area.getX() + 8 && x < area.getRight() - 8)
            g.drawVerticalLine(x, static_cast<float>(area.getY() + 8),
                               static_cast<float>(area.getBottom() - 8));
}

} // namespace quillvane::desktop
