#pragma once

#include "shell/Appearance.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

// Small pieces both look-and-feels draw with.
namespace quillvane::theme_drawing
{

inline juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

inline bool flag(const juce::Component& component, const char* property)
{
    return static_cast<bool>(component.getProperties()[property]);
}

// Focus draws only on an enabled control, and counts when a child (a combo box's label, a
// slider's text box) holds it.
inline bool isFocused(const juce::Component& component)
{
    return component.isEnabled() && component.hasKeyboardFocus(true);
}

// Without focus, outlines are the subtle line, or the strong outline in increased contrast.
inline juce::Colour outlineColour(bool focused)
{
    if (focused)
        return role(palette::focus);
    return role(isIncreasedContrast() ? palette::outline : palette::subtleLine);
}

inline float outlineThickness(bool focused)
{
    return focused ? 2.0f : 1.0f;
}

// A combo box is pressed, hovered (itself or its label) or at rest; disabled ones never react.
inline juce::Colour comboBoxFill(const juce::ComboBox& box, bool isButtonDown)
{
    if (!box.isEnabled())
        return role(palette::controlSurface);
    if (isButtonDown)
        return role(palette::pressedSurface);
    return role(box.isMouseOver(true) ? palette::hoveredSurface : palette::controlSurface);
}

// The track of a linear slider: a bar `thickness` high across the middle of a horizontal slider,
// or 4 wide down the middle of a vertical one.
inline juce::Rectangle<float> linearTrack(bool horizontal, int x, int y, int width, int height,
                                          float thickness)
{
    const auto bounds = juce::Rectangle<int>(x, y, width, height).toFloat();
    if (horizontal)
        return { bounds.getX(), bounds.getCentreY() - thickness / 2.0f, bounds.getWidth(), thickness };
    return { bounds.getCentreX() - 2.0f, bounds.getY(), 4.0f, bounds.getHeight() };
}

// A linear slider's position held within its track, and the part of the track it fills: from
// the left end across, or from the bottom up.
inline float positionOnTrack(bool horizontal, float sliderPos, juce::Rectangle<float> track)
{
    return horizontal ? std::clamp(sliderPos, track.getX(), track.getRight())
                      : std::clamp(sliderPos, track.getY(), track.getBottom());
}

inline juce::Rectangle<float> filledTrack(bool horizontal, juce::Rectangle<float> track, float position)
{
    return horizontal ? track.withRight(position) : track.withTop(position);
}

inline bool isSelected(const juce::Button& button)
{
    return button.getToggleState() || flag(button, theme::selected);
}

// A rectangle whose sizes stop at zero, so small controls never produce inverted shapes.
inline juce::Rectangle<float> area(float x, float y, float width, float height)
{
    return { x, y, std::max(0.0f, width), std::max(0.0f, height) };
}

// JUCE's Colour::brighter, also for negative amounts (which darken): JUCE asserts on those and
// its channel arithmetic then leaves 0-255 for dark colours, so the channels are clamped here.
inline juce::Colour brightened(juce::Colour colour, float amount)
{
    const float scale = 1.0f / (1.0f + amount);
    const auto channel = [scale](juce::uint8 value)
    {
        const float result = 255.0f - scale * (255.0f - static_cast<float>(value));
        return static_cast<juce::uint8>(std::clamp(result, 0.0f, 255.0f));
    };
    return juce::Colour(channel(colour.getRed()), channel(colour.getGreen()), channel(colour.getBlue()),
                        colour.getAlpha());
}

inline juce::Font plainFont(float height)
{
    return juce::Font(height, juce::Font::plain);
}

inline juce::Font boldFont(float height)
{
    return juce::Font(height, juce::Font::bold);
}

} // namespace quillvane::theme_drawing
