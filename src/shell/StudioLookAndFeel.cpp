/*
 * Gives the program's controls their look from the palette. applyPalette copies the table of JUCE
 * colour ids and palette roles into any look-and-feel, and the draw overrides read role colours on
 * every call through the theme_drawing helpers. Button background and button text both pass
 * through interactionFill, so the text colour is judged against the same fill the background
 * painted. Labels whose parent is a slider are treated as value fields by both drawLabel and
 * getLabelFont. Slider styles other than plain horizontal and vertical are left to LookAndFeel_V4.
 */
#include "shell/StudioLookAndFeel.h"

#include "shell/ThemeDrawing.h"

#include <array>
#include <cmath>

namespace quillvane
{
using namespace theme_drawing;

namespace
{
// One pairing of a JUCE colour id with the palette role applyPalette assigns to it.
struct ColourIdRole
{
    int colourId;
    PaletteRole role;
};

// clang-format off
const std::array<ColourIdRole, 38> paletteColourIds { {
    { juce::ResizableWindow::backgroundColourId, palette::windowBackground },
    { juce::Label::textColourId, palette::text },
    { juce::ComboBox::backgroundColourId, palette::controlSurface },
    { juce::ComboBox::textColourId, palette::text },
    { juce::ComboBox::outlineColourId, palette::outline },
    { juce::ComboBox::arrowColourId, palette::text },
    { juce::ComboBox::focusedOutlineColourId, palette::focus },
    { juce::PopupMenu::backgroundColourId, palette::panel },
    { juce::PopupMenu::textColourId, palette::text },
    { juce::PopupMenu::highlightedBackgroundColourId, palette::selection },
    { juce::PopupMenu::highlightedTextColourId, palette::text },
    { juce::TextButton::buttonColourId, palette::controlSurface },
    { juce::TextButton::buttonOnColourId, palette::accent },
    { juce::TextButton::textColourOffId, palette::text },
    { juce::TextButton::textColourOnId, palette::textOnAccent },
    { juce::ToggleButton::textColourId, palette::text },
    { juce::ToggleButton::tickColourId, palette::focus },
    { juce::ToggleButton::tickDisabledColourId, palette::muted },
    { juce::Slider::rotarySliderFillColourId, palette::focus },
    { juce::Slider::rotarySliderOutlineColourId, palette::outline },
    { juce::Slider::trackColourId, palette::focus },
    { juce::Slider::backgroundColourId, palette::outline },
    { juce::Slider::thumbColourId, palette::text },
    { juce::Slider::textBoxTextColourId, palette::text },
    { juce::Slider::textBoxBackgroundColourId, palette::controlSurface },
    { juce::Slider::textBoxOutlineColourId, palette::outline },
    { juce::Slider::textBoxHighlightColourId, palette::selection },
    { juce::TextEditor::backgroundColourId, palette::controlSurface },
    { juce::TextEditor::textColourId, palette::text },
    { juce::TextEditor::outlineColourId, palette::outline },
    { juce::TextEditor::focusedOutlineColourId, palette::focus },
    { juce::TextEditor::highlightColourId, palette::selection },
    { juce::TextEditor::highlightedTextColourId, palette::text },
    { juce::CaretComponent::caretColourId, palette::text },
    { juce::ScrollBar::thumbColourId, palette::muted },
    { juce::TooltipWindow::backgroundColourId, palette::panel },
    { juce::TooltipWindow::textColourId, palette::text },
    { juce::TooltipWindow::outlineColourId, palette::outline },
} };
// clang-format on

constexpr float controlCorner = 6.0f;
// Text editors and slider value boxes use this corner radius. Buttons and combo boxes use
// controlCorner.
constexpr float editorCorner = 5.0f;

// Hover and press tint a control that is not selected; a selected one keeps its colour.
juce::Colour interactionFill(juce::Colour resting, bool selected, bool highlighted, bool down)
{
    // A selected control, or one neither hovered nor pressed, keeps its resting colour. When a
    // control is both hovered and pressed, the pressed surface wins.
    if (selected || !(highlighted || down))
        return resting;
    return role(down ? palette::pressedSurface : palette::hoveredSurface);
}
} // namespace

// Each call overwrites every id in the table, so calling it again after an appearance change
// simply refreshes the colours.
void StudioLookAndFeel::applyPalette(juce::LookAndFeel& lookAndFeel)
{
    for (const ColourIdRole& entry : paletteColourIds)
        lookAndFeel.setColour(entry.colourId, role(entry.role));
}

void StudioLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool selected = isSelected(button);
    const bool enabled = button.isEnabled();
    // A disabled button ignores the colour JUCE passes in and any hover or press, and always shows
    // the plain control surface, even when its toggle is on.
    const juce::Colour fill = enabled ? interactionFill(backgroundColour, selected,
                                                        shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown)
                                      : role(palette::controlSurface);
    const auto bounds = button.getLocalBounds().toFloat();
    // The body is inset by one pixel on each side so the outline stroke stays inside the button's
    // bounds.
    const auto body = area(1.0f, 1.0f, bounds.getWidth() - 2.0f, bounds.getHeight() - 2.0f);
    g.setColour(fill);
    g.fillRoundedRectangle(body, controlCorner);

    // A focused button's outline takes a different colour and thickness from the helpers.
    const bool focused = isFocused(button);
    g.setColour(outlineColour(focused));
    g.drawRoundedRectangle(body, controlCorner, outlineThickness(focused));

    // A selected button gets a 2-pixel bar 8 pixels in from each side and 4 pixels above the
    // body's bottom. For a 100×30 button the body is 98×28 at (1,1), so the bar starts at x 9 and
    // y 25 and is 82 wide.
    if (selected)
    {
        g.setColour(role(enabled ? palette::textOnAccent : palette::disabledText));
        g.fillRoundedRectangle(
            area(body.getX() + 8.0f, body.getBottom() - 4.0f, body.getWidth() - 16.0f, 2.0f), 1.0f);
    }
}

juce::Font StudioLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return plainFont(12.0f);
}

void StudioLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The font is taken through getTextButtonFont so that a subclass overriding it is respected
    // here too.
    g.setFont(getTextButtonFont(button, button.getHeight()));
    const bool on = button.getToggleState();
    if (button.isEnabled())
    {
        // This rebuilds the fill drawButtonBackground painted: the on or off colour id by toggle
        // state, tinted the same way for hover and press.
        const juce::Colour background = interactionFill(
            button.findColour(on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
            isSelected(button), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        const juce::Colour preferred =
            button.findColour(on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
        // The preferred text colour and the fill beneath it both go to legibleTextColour, which
        // picks the colour actually used.
        g.setColour(legibleTextColour(preferred, background));
    }
    else
    {
        g.setColour(role(palette::disabledText));
    }
    // The text is inset by 6 horizontally and 4 vertically, centred, on at most two lines.
    g.drawFittedText(button.getButtonText(), button.getLocalBounds().reduced(6, 4),
                     juce::Justification::centred, 2);
}

void StudioLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height,
                                                 juce::TextEditor& editor)
{
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    // A half-pixel inset keeps the rounded fill within the editor's width and height.
    g.fillRoundedRectangle(
        area(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f), editorCorner);
}

void StudioLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height,
                                              juce::TextEditor& editor)
{
    // A read-only editor never shows the focused outline, even while it has focus.
    const bool focused = !editor.isReadOnly() && isFocused(editor);
    g.setColour(outlineColour(focused));
    g.drawRoundedRectangle(
        area(1.0f, 1.0f, static_cast<float>(width) - 2.0f, static_cast<float>(height) - 2.0f), editorCorner,
        outlineThickness(focused));
}

juce::Font StudioLookAndFeel::getPopupMenuFont()
{
    return plainFont(12.0f);
}

// The button geometry arguments are unused: the arrow is always placed from the box's right edge.
void StudioLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int,
                                     int, int, juce::ComboBox& box)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const auto body = area(0.5f, 0.5f, w - 1.0f, h - 1.0f);
    // comboBoxFill receives whether the button is held down and picks the body colour from that.
    g.setColour(comboBoxFill(box, isButtonDown));
    g.fillRoundedRectangle(body, controlCorner);

    const bool focused = isFocused(box);
    g.setColour(outlineColour(focused));
    g.drawRoundedRectangle(body, controlCorner, outlineThickness(focused));

    juce::Path arrow;
    // The arrow is a chevron 8 wide and 4 tall, centred 16 pixels from the right. With a height of
    // 24 its points sit at y 10, 14 and 10.
    arrow.startNewSubPath(w - 20.0f, h / 2.0f - 2.0f);
    arrow.lineTo(w - 16.0f, h / 2.0f + 2.0f);
    arrow.lineTo(w - 12.0f, h / 2.0f - 2.0f);
    // A disabled box greys only its arrow here; the fill comes from comboBoxFill.
    g.setColour(role(box.isEnabled() ? palette::secondaryText : palette::disabledText));
    g.strokePath(arrow,
                 juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font StudioLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return plainFont(12.0f);
}

void StudioLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // A slider's text box is drawn as a small rounded field; other labels fill their bounds.
    const bool sliderTextBox = dynamic_cast<juce::Slider*>(label.getParentComponent()) != nullptr;
    // Insetting by half a pixel puts the one-pixel outline on whole pixels inside the label.
    const auto field = area(0.5f, 0.5f, static_cast<float>(label.getWidth()) - 1.0f,
                            static_cast<float>(label.getHeight()) - 1.0f);

    // Most labels are transparent: nothing to fill, and nothing to outline below.
    const juce::Colour background = label.findColour(juce::Label::backgroundColourId);
    g.setColour(background);
    // A slider box is filled even when its colour is transparent, which then paints nothing.
    if (sliderTextBox)
        g.fillRoundedRectangle(field, editorCorner);
    else if (!background.isTransparent())
        g.fillAll();

    // While the label is being edited its in-place editor shows the text, so the label draws none
    // of its own.
    if (!label.isBeingEdited())
    {
        // The font comes from getLabelFont, so slider value boxes get the fixed 12-point font.
        const juce::Font font = getLabelFont(label);
        g.setColour(label.isEnabled() ? label.findColour(juce::Label::textColourId)
                                      : role(palette::disabledText));
        g.setFont(font);
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // As many lines are allowed as whole font heights fit, but at least one. A 40-pixel text
        // area with a 12-pixel font allows three lines.
        g.drawFittedText(
            label.getText(), textArea, label.getJustificationType(),
            std::max(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight())),
            label.getMinimumHorizontalScale());
    }

    if (sliderTextBox)
    {
        // Passing true counts focus held by a child, such as the text editor the label opens.
        const bool focused = label.hasKeyboardFocus(true);
        g.setColour(outlineColour(focused));
        g.drawRoundedRectangle(field, editorCorner, outlineThickness(focused));
    }
    else if (const juce::Colour outline = label.findColour(juce::Label::outlineColourId);
             !outline.isTransparent())
    {
        // A plain label's outline is a square rectangle with no rounding.
        g.setColour(outline);
        g.drawRect(label.getLocalBounds());
    }
}

juce::Font StudioLookAndFeel::getLabelFont(juce::Label& label)
{
    // Only labels whose parent is a slider are overridden; every other label keeps the font it was
    // given.
    if (dynamic_cast<juce::Slider*>(label.getParentComponent()) != nullptr)
        return plainFont(12.0f);
    return label.getFont();
}

void StudioLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    // Styles other than plain horizontal and vertical, such as bar or two-value sliders, are drawn
    // by LookAndFeel_V4 unchanged.
    if (!horizontal && style != juce::Slider::LinearVertical)
    {
        juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                               style, slider);
        return;
    }

    // linearTrack builds a track 4 pixels thick along the slider's axis.
    const auto track = linearTrack(horizontal, x, y, width, height, 4.0f);
    // Increased contrast swaps the subtle line for the outline colour so the empty track stays
    // visible.
    g.setColour(role(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    g.fillRoundedRectangle(track, 2.0f);

    const bool enabled = slider.isEnabled();
    // sliderPos is turned into a coordinate on the track, which marks both the end of the filled
    // part and the thumb's centre.
    const float position = positionOnTrack(horizontal, sliderPos, track);
    g.setColour(role(enabled ? palette::accent : palette::disabledText));
    g.fillRoundedRectangle(filledTrack(horizontal, track, position), 2.0f);

    // The thumb is 10 by 18 across a horizontal track and 18 by 10 across a vertical one, centred
    // on the position.
    const auto thumb = horizontal
                           ? juce::Rectangle<float>(position - 5.0f, track.getCentreY() - 9.0f, 10.0f, 18.0f)
                           : juce::Rectangle<float>(track.getCentreX() - 9.0f, position - 5.0f, 18.0f, 10.0f);
    g.setColour(role(enabled ? palette::text : palette::disabledText));
    g.fillRoundedRectangle(thumb, 4.0f);
    const bool focused = isFocused(slider);
    g.setColour(outlineColour(focused));
    g.drawRoundedRectangle(thumb, 4.0f, outlineThickness(focused));
}

void StudioLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle,
                                         float rotaryEndAngle, juce::Slider& slider)
{
    // A 6-pixel margin is kept on each side, clamped so a small slider cannot get a negative size.
    const float reducedWidth = std::max(0.0f, static_cast<float>(width) - 12.0f);
    const float reducedHeight = std::max(0.0f, static_cast<float>(height) - 12.0f);
    // The radius is half the smaller side but never below 1. For a 60×40 area the reduced size is
    // 48×28, so the radius is 14 and the centre is at (x+30, y+20).
    const float radius = std::max(1.0f, std::min(reducedWidth, reducedHeight) / 2.0f);
    const float cx = static_cast<float>(x) + 6.0f + reducedWidth / 2.0f;
    const float cy = static_cast<float>(y) + 6.0f + reducedHeight / 2.0f;
    // The angle moves linearly between the start and end angles; a proportion of 0.5 lands
    // halfway.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const bool enabled = slider.isEnabled();

    // The arcs run just inside the knob's reach; on a tiny knob they shrink to a point.
    const float arcRadius = std::max(0.0f, radius - 2.0f);
    const juce::PathStrokeType arcStroke(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    // The full track arc is drawn first, then the value arc over it, from the start angle to the
    // current angle.
    track.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(role(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    g.strokePath(track, arcStroke);

    juce::Path value;
    value.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour(role(enabled ? palette::accent : palette::disabledText));
    g.strokePath(value, arcStroke);

    // The knob's diameter is 1.48 times the radius. For a radius of 14 that is about 20.7, inside
    // the arcs drawn at radius 12.
    const float diameter = 1.48f * radius;
    const auto knob = juce::Rectangle<float>(diameter, diameter).withCentre({ cx, cy });
    // Hover and drag brighten only an enabled knob.
    const bool lit = enabled && slider.isMouseOverOrDragging();
    // The gradient runs from the knob's top to its bottom, ending on the raised surface colour.
    g.setGradientFill(juce::ColourGradient(role(lit ? palette::hoveredSurface : palette::controlSurface), cx,
                                           knob.getY(), role(palette::raisedSurface), cx, knob.getBottom(),
                                           false));
    g.fillEllipse(knob);

    const bool focused = isFocused(slider);
    g.setColour(outlineColour(focused));
    g.drawEllipse(knob, outlineThickness(focused));

    // With these signs, an angle of 0 points straight up and larger angles turn clockwise.
    const float dx = std::sin(angle);
    const float dy = -std::cos(angle);
    g.setColour(role(enabled ? palette::text : palette::disabledText));
    // The pointer runs from a quarter of the radius out to 0.59 of it, within the knob's edge at
    // 0.74 of the radius.
    g.drawLine(cx + dx * 0.25f * radius, cy + dy * 0.25f * radius, cx + dx * 0.59f * radius,
               cy + dy * 0.59f * radius, 2.5f);
}

} // namespace quillvane
