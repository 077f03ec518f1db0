/*
 * Draws the gain-reduction readout. setReductionDb stores the value and rewrites the accessible
 * description, and paint lays out caption, value and bar from the current width. The value column
 * takes up to 63 pixels on the right and the caption up to 100 on the left. The bar fills what
 * remains, and only when that space is wide enough.
 */
#include "instruments/editors/StudioReductionMeter.h"

#include "instruments/editors/StudioEditorTexts.h"
#include "shell/PaletteColours.h"

#include <algorithm>

namespace quillvane
{
namespace
{

juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

// Shared by the description and the drawn value, so both read the same.
juce::String decibelText(float decibels)
{
    return decimalText(decibels, 1) + " dB";
}

} // namespace

StudioReductionMeter::StudioReductionMeter()
{
    setName("Gain reduction meter");
    // Matches reductionDb's starting value of 0.
    setDescription("Gain reduction: 0.0 dB");
    setComponentID("gain-reduction-meter");
    setTooltip(
        "Live gain reduction in dB. This shows how much the processor turns the signal down; it is not "
        "an output-level or true-peak meter.");
    // Exposes the component to accessibility clients, which read the description kept up to date
    // by setReductionDb.
    setAccessible(true);
}

void StudioReductionMeter::setReductionDb(float decibels)
{
    reductionDb = decibels;
    // Neither call repaints; the new value is drawn on the next paint.
    setDescription("Gain reduction: " + decibelText(decibels));
}

void StudioReductionMeter::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Inset by half a pixel so the 1-pixel outline lands on pixel centres; the size clamps at zero
    // for tiny bounds.
    const juce::Rectangle<float> r(bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                   std::max(0.0f, bounds.getWidth() - 1.0f),
                                   std::max(0.0f, bounds.getHeight() - 1.0f));
    g.setColour(role(palette::displayBackground));
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(role(palette::displayOutline));
    g.drawRoundedRectangle(r, 5.0f, 1.0f);

    const float x = r.getX() + 9.0f;
    const float y = r.getY() + 5.0f;
    const float w = std::max(r.getWidth() - 18.0f, 0.0f);
    const float h = std::max(r.getHeight() - 10.0f, 0.0f);
    // For a 300-wide meter: the inset width is 299, w is 281, the value takes 63, rest is 218, the
    // caption takes 100, barSpace is 118, and the bar is 104 wide starting 107 pixels after x.
    const float valueWidth = std::min(w, 63.0f);
    const float rest = w - valueWidth;
    const float labelWidth = std::min(rest, 100.0f);
    const float barSpace = rest - labelWidth;

    g.setColour(role(palette::displayCaption));
    g.setFont(juce::Font(9.0f, juce::Font::bold));
    g.drawText("GAIN REDUCTION", juce::Rectangle<float>(x, y, labelWidth, h),
               juce::Justification::centredLeft, true);

    g.setColour(role(palette::displayText));
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    g.drawText(decibelText(reductionDb), juce::Rectangle<float>(x + w - valueWidth, y, valueWidth, h),
               juce::Justification::centredRight, false);

    const float bx = x + labelWidth + 7.0f;
    const float by = y + 4.0f;
    const float bw = std::max(barSpace - 14.0f, 0.0f);
    const float bh = std::max(h - 8.0f, 0.0f);
    // The bar needs a width above 8, which means barSpace above 22 and w above 185. Narrower
    // meters show only the caption and the value.
    if (bw <= 8.0f || bh <= 0.0f)
        return;
    g.setColour(role(palette::displayOutline));
    g.fillRoundedRectangle(bx, by, bw, bh, 2.0f);
    // 6 dB fills a quarter; negative readings show no fill, and readings past 24 dB show a full
    // bar.
    const float fraction = std::clamp(reductionDb / fullScaleDb, 0.0f, 1.0f);
    if (fraction > 0.0f)
    {
        // The fill uses the focus colour as legibleTextColour adapts it to the display background.
        g.setColour(legibleTextColour(role(palette::focus), role(palette::displayBackground)));
        g.fillRoundedRectangle(bx, by, bw * fraction, bh, 2.0f);
    }
}

} // namespace quillvane
