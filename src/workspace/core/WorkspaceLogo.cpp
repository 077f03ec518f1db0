#include "workspace/core/WorkspaceLogo.h"

namespace quillvane::desktop
{

juce::Image makeWorkspaceLogo(int size)
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    const float s = static_cast<float>(size);
    g.addTransform(juce::AffineTransform::scale(s / 64.0f));

    // The tile: the brand's deep red, lit from the top.
    const juce::Rectangle<float> tile(2.0f, 2.0f, 60.0f, 60.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffc8405a), 32.0f, 2.0f, juce::Colour(0xff8e1f34),
                                           32.0f, 62.0f, false));
    g.fillRoundedRectangle(tile, 14.0f);

    // The vane's arrow: a shaft across the tile with a head on the right.
    const juce::Colour ink(0xfffff6ea);
    g.setColour(ink.withAlpha(0.55f));
    g.drawLine(12.0f, 44.0f, 50.0f, 44.0f, 2.5f);
    juce::Path head;
    head.addTriangle(54.0f, 44.0f, 46.0f, 39.5f, 46.0f, 48.5f);
    g.fillPath(head);

    // The quill: a curved vane ending in a fine nib at the lower left.
    juce::Path quill;
    quill.startNewSubPath(17.0f, 49.0f);
    quill.cubicTo(22.0f, 34.0f, 34.0f, 16.0f, 50.0f, 10.0f);
    quill.cubicTo(47.0f, 24.0f, 36.0f, 38.0f, 17.0f, 49.0f);
    quill.closeSubPath();
    g.setColour(ink);
    g.fillPath(quill);
    g.setColour(juce::Colour(0xff8e1f34));
    g.drawLine(19.5f, 46.0f, 44.0f, 16.5f, 1.2f);
    return image;
}

} // namespace quillvane::desktop
