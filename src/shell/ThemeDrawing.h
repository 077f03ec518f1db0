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
