/*
 * Implements DesktopTheme's drawing for everything except buttons: palette setup, font sizing,
 * combo boxes, labels and linear sliders. Colours come from role() on each paint, so a palette
 * change shows on the next repaint, while colour ids stored in the look-and-feel only follow after
 * applyPanelPalette runs again. The tempo slider is recognised by its component name, and both its
 * label and its text box get an 18-point bold font.
 */
#include "shell/DesktopTheme.h"

#include "shell/ThemeDrawing.h"

namespace quillvane::desktop
{
using namespace theme_drawing;

namespace
{
bool isTempoSlider(const juce::Component* component)
{
    // dynamic_cast yields null for a non-slider and for a null component, so any parent pointer
    // may be passed.
    const auto* slider = dynamic_cast<const juce::Slider*>(component);
    return slider != nullptr && slider->getName() == theme::tempoSliderName;
}
} // namespace

DesktopTheme::DesktopTheme()
{
    applyPanelPalette(*this);
}

void DesktopTheme::applyPanelPalette(DesktopTheme& theme)
{
    // The base palette goes first so the four overrides below win over it.
    applyPalette(theme);
    theme.setColour(juce::ListBox::backgroundColourId, role(palette::windowBackground));
    theme.setColour(juce::AlertWindow::backgroundColourId, role(palette::panel));
    theme.setColour(juce::AlertWindow::textColourId, role(palette::text));
    theme.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
}

float DesktopTheme::sizeStep(int height) noexcept
{
    // For example, heights 20, 21, 26 and 27 give 11, 12, 12 and 13.
    if (height < 21)
        return 11.0f;
    return height < 27 ? 12.0f : 13.0f;
}

juce::Colour DesktopTheme::subtleOutlineColour()
{
    const juce::Colour outline = role(palette::outline);
    return isIncreasedContrast() ? outline : outline.withAlpha(0.42f);
}

int DesktopTheme::getDefaultScrollbarWidth()
{
    return 10;
}

juce::Font DesktopTheme::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    return boldFont(sizeStep(buttonHeight));
}

void DesktopTheme::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int,
                                int, juce::ComboBox& box)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    g.setColour(comboBoxFill(box, isButtonDown));
    // The fill is inset by one pixel and the outline centred at 1.5, so even the 2-pixel focus
    // stroke (0.5 to 2.5) stays inside the component.
    g.fillRoundedRectangle(area(1.0f, 1.0f, w - 2.0f, h - 2.0f), 6.0f);

    const bool focused = isFocused(box);
    g.setColour(focused ? role(palette::focus) : subtleOutlineColour());
    g.drawRoundedRectangle(area(1.5f, 1.5f, w - 3.0f, h - 3.0f), 6.0f, focused ? 2.0f : 1.0f);

    // Two chevrons, up and down: the box opens a list rather than dropping a menu below it.
    const float ax = w - 13.0f;
    const float ay = h / 2.0f;
    juce::Path arrows;
    arrows.startNewSubPath(ax - 3.5f, ay - 1.5f);
    arrows.lineTo(ax, ay - 5.0f);
    arrows.lineTo(ax + 3.5f, ay - 1.5f);
    arrows.startNewSubPath(ax - 3.5f, ay + 1.5f);
    arrows.lineTo(ax, ay + 5.0f);
    arrows.lineTo(ax + 3.5f, ay + 1.5f);
    g.setColour(role(box.isEnabled() ? palette::secondaryText : palette::disabledText));
    g.strokePath(arrows,
                 juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font DesktopTheme::getComboBoxFont(juce::ComboBox& box)
{
    return plainFont(sizeStep(box.getHeight()));
}

void DesktopTheme::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label ends 22 pixels before the right edge; std::max keeps the bounds non-negative in
    // boxes narrower than 26 or lower than 2 pixels.
    label.setBounds(4, 1, std::max(0, box.getWidth() - 26), std::max(0, box.getHeight() - 2));
    label.setFont(plainFont(sizeStep(box.getHeight())));
}

juce::Font DesktopTheme::getLabelFont(juce::Label& label)
{
    // A slider's text box label has the slider as parent, so this enlarges the tempo readout
    // whichever path creates its font.
    if (isTempoSlider(label.getParentComponent()))
        return boldFont(18.0f);
    return StudioLookAndFeel::getLabelFont(label);
}

juce::Label* DesktopTheme::createSliderTextBox(juce::Slider& slider)
{
    juce::Label* textBox = juce::LookAndFeel_V4::createSliderTextBox(slider);
    // The base class builds the box first; only the tempo slider's font is replaced afterwards.
    if (isTempoSlider(&slider))
        textBox->setFont(boldFont(18.0f));
    return textBox;
}

void DesktopTheme::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    // Only plain horizontal and vertical sliders are redrawn here; every other style, including
    // two- and three-value ones, keeps the inherited drawing.
    if (!horizontal && style != juce::Slider::LinearVertical)
    {
        StudioLookAndFeel::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                            style, slider);
        return;
    }

    const auto track = linearTrack(horizontal, x, y, width, height, 3.0f);
    const float corner = horizontal ? 1.5f : 2.0f;
    g.setColour(subtleOutlineColour());
    g.fillRoundedRectangle(track, corner);

    const bool enabled = slider.isEnabled();
    const float position = positionOnTrack(horizontal, sliderPos, track);
    g.setColour(role(enabled ? palette::accent : palette::disabledText));
    g.fillRoundedRectangle(filledTrack(horizontal, track, position), corner);

    // Example: height 20 gives 12.4; height 30 gives 18.6, clamped to 14; height 10 gives 6.2,
    // raised to 8.
    const float diameter = std::clamp(0.62f * static_cast<float>(horizontal ? height : width), 8.0f, 14.0f);
    const juce::Point<float> centre = horizontal ? juce::Point<float>(position, track.getCentreY())
                                                 : juce::Point<float>(track.getCentreX(), position);
    const auto thumb = juce::Rectangle<float>(diameter, diameter).withCentre(centre);
    // A soft shadow one pixel below the thumb, painted before it so the thumb covers all but its
    // lower edge.
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillEllipse(thumb.translated(0.0f, 1.0f));
    g.setColour(role(enabled ? palette::text : palette::disabledText));
    g.fillEllipse(thumb);

    if (isFocused(slider))
    {
        g.setColour(role(palette::focus));
        g.drawEllipse(thumb.expanded(1.5f), 1.5f);
    }
}

} // namespace quillvane::desktop
