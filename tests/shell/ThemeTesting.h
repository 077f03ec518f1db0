#pragma once

#include "shell/Appearance.h"
#include "shell/PaletteColours.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

namespace juce
{
// Failure messages show colours as ARGB text.
inline void PrintTo(const Colour& colour, std::ostream* stream)
{
    *stream << colour.toDisplayString(true).toStdString();
}
} // namespace juce

namespace quillvane::tests
{

// Puts the process appearance into light or dark, with or without increased contrast.
inline void useAppearance(int mode, bool increasedContrast = false)
{
    setAppearanceMode(mode);
    setSystemAppearance(false, increasedContrast);
}

inline juce::Colour rgb(std::uint32_t value)
{
    return juce::Colour(0xFF000000u | value);
}

// The component and its children painted over an opaque background, at their own size.
inline juce::Image paintOver(juce::Component& component, juce::Colour background)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(background);
    component.paintEntireComponent(g, true);
    return image;
}

inline int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()) });
}

// Where a pixel lies on the straight line from `from` to `to` (0 at `from`, 1 at `to`), or -1
// when it is off that line: anti-aliased text of one colour over one fill only ever produces
// pixels on that line.
inline float blendPosition(juce::Colour pixel, juce::Colour from, juce::Colour to)
{
    const float span[] = { static_cast<float>(to.getRed() - from.getRed()),
                           static_cast<float>(to.getGreen() - from.getGreen()),
                           static_cast<float>(to.getBlue() - from.getBlue()) };
    const float offset[] = { static_cast<float>(pixel.getRed() - from.getRed()),
                             static_cast<float>(pixel.getGreen() - from.getGreen()),
                             static_cast<float>(pixel.getBlue() - from.getBlue()) };
    const float length = span[0] * span[0] + span[1] * span[1] + span[2] * span[2];
    if (length == 0.0f)
        return channelDistance(pixel, from) <= 4 ? 0.0f : -1.0f;
    const float t = (offset[0] * span[0] + offset[1] * span[1] + offset[2] * span[2]) / length;
    for (int c = 0; c < 3; ++c)
        if (std::abs(offset[c] - t * span[c]) > 4.0f)
            return -1.0f;
    return t;
}

// The strongest blend towards `to` found in the area; -1 when some pixel is not a blend of the
// two colours at all.
inline float strongestBlend(const juce::Image& image, juce::Rectangle<int> area, juce::Colour from,
                            juce::Colour to)
{
    float strongest = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const float t = blendPosition(image.getPixelAt(x, y), from, to);
            if (t < -0.05f || t > 1.05f)
                return -1.0f;
            strongest = std::max(strongest, t);
        }
    return strongest;
}

inline int countPixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                       int tolerance = 2)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance(image.getPixelAt(x, y), colour) <= tolerance)
                ++count;
    return count;
}

inline bool sameImages(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Look-and-feel tests build components, which needs JUCE's message manager but no display.
class JuceComponentTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce_;
};

} // namespace quillvane::tests
