// DesktopTheme's buttons: their colours, bodies, icons, transport glyphs and the scissors tool.

#include "shell/DesktopTheme.h"

#include "shell/ThemeDrawing.h"

namespace quillvane::desktop
{
using namespace theme_drawing;

namespace
{
// A fixed colour rather than a palette role, so it does not follow the appearance.
const juce::Colour recordRed { 0xFFE5484Du };

// The rounded record-arm body, in the button's own colour.
void drawRecordArmBody(juce::Graphics& g, const juce::Button& button, juce::Colour colour)
{
    // Inset by one pixel on every side; the fill is whatever colour the caller passes, with a
    // normal outline.
    const auto body = area(1.0f, 1.0f, static_cast<float>(button.getWidth()) - 2.0f,
                           static_cast<float>(button.getHeight()) - 2.0f);
    g.setColour(colour);
    g.fillRoundedRectangle(body, 6.0f);
    g.setColour(outlineColour(false));
    g.drawRoundedRectangle(body, 6.0f, 1.0f);
}

// "Split" with a small pair of scissors before it, for the timeline's scissors tool.
void drawScissors(juce::Graphics& g, const juce::TextButton& button, bool highlighted, bool down)
{
    // Pick the surface a regular button would have, in priority toggled on, then pressed, then
    // hovered; it only decides a legible text colour, since this function fills nothing.
    PaletteRole background = palette::controlSurface;
    if (button.getToggleState())
        background = palette::accent;
    else if (down)
        background = palette::pressedSurface;
    else if (highlighted)
        background = palette::hoveredSurface;
    g.setColour(legibleTextColour(role(button.isEnabled() ? palette::text : palette::disabledText),
                                  role(background)));

    // The content box is the button less 4 pixels each side horizontally and 2 vertically; max
    // keeps it from going negative on tiny buttons.
    const float contentWidth = std::max(0.0f, static_cast<float>(button.getWidth()) - 8.0f);
    const float contentHeight = std::max(0.0f, static_cast<float>(button.getHeight()) - 4.0f);
    // o is the scissors' horizontal anchor, 10 pixels in; u is the content's vertical centre. Two
    // 4-pixel rings sit left of o and two blades cross to the right of it.
    const float o = 10.0f;
    const float u = 2.0f + contentHeight / 2.0f;
    g.drawEllipse(o - 5.0f, u - 5.5f, 4.0f, 4.0f, 1.2f);
    g.drawEllipse(o - 5.0f, u + 1.5f, 4.0f, 4.0f, 1.2f);
    g.drawLine(o - 1.0f, u - 2.0f, o + 5.0f, u + 4.5f, 1.3f);
    g.drawLine(o - 1.0f, u + 2.0f, o + 5.0f, u - 4.5f, 1.3f);

    // The scissors take up to 16 pixels and the text gets the rest: a 60-pixel button gives
    // content 52, so "Split" is centred in 36 pixels starting at x 20.
    const float glyphWidth = std::min(contentWidth, 16.0f);
    g.setFont(plainFont(12.0f));
    g.drawFittedText("Split",
                     juce::Rectangle<float>(4.0f + glyphWidth, 2.0f, contentWidth - glyphWidth, contentHeight)
                         .toNearestInt(),
                     juce::Justification::centred, 1);
}

bool isTransportGlyph(const juce::TextButton& button)
{
    const juce::String text = button.getButtonText();
    // Stop becomes a glyph only on buttons narrower than 45 pixels; a wider Stop keeps its text.
    // The other four texts always become glyphs.
    return (text == "Stop" && button.getWidth() < 45) || text == "|<" || text == "<<" || text == ">>" ||
           text == ">|";
}

void addTriangle(juce::Path& path, float centre, float cy, bool pointsLeft)
{
    // Each triangle is 6 pixels wide and 8 high, its tip 3 pixels past the centre in the direction
    // it points.
    const float tip = pointsLeft ? centre - 3.0f : centre + 3.0f;
    const float base = pointsLeft ? centre + 3.0f : centre - 3.0f;
    path.addTriangle(tip, cy, base, cy - 4.0f, base, cy + 4.0f);
}

// Stop, go to start, back, forward and go to end drawn as glyphs instead of their texts.
void drawTransportGlyph(juce::Graphics& g, const juce::TextButton& button)
{
    g.setColour(role(button.isEnabled() ? palette::text : palette::disabledText));
    const auto centre = button.getLocalBounds().toFloat().getCentre();
    const float cx = centre.x;
    const float cy = centre.y;
    const juce::String text = button.getButtonText();
    if (text == "Stop")
    {
        g.fillRoundedRectangle(cx - 4.5f, cy - 4.5f, 9.0f, 9.0f, 1.0f);
        return;
    }

    // A "<" in the text means the glyph points left (|< and <<); a "|" means a bar at the end it
    // points to.
    const bool pointsLeft = text.contains("<");
    juce::Path glyph;
    if (text.contains("|"))
    {
        // For |< the triangle spans cx-1 to cx+5 with the bar from cx-6 to cx-4; >| mirrors this.
        addTriangle(glyph, pointsLeft ? cx + 2.0f : cx - 2.0f, cy, pointsLeft);
        glyph.addRectangle(pointsLeft ? cx - 6.0f : cx + 4.0f, cy - 5.0f, 2.0f, 10.0f);
    }
    else
    {
        // Two triangles centred 4 pixels either side of the middle, spanning cx-7 to cx-1 and cx+1
        // to cx+7.
        addTriangle(glyph, cx - 4.0f, cy, pointsLeft);
        addTriangle(glyph, cx + 4.0f, cy, pointsLeft);
    }
    g.fillPath(glyph);
}
} // namespace

bool DesktopTheme::isRecordArmIndicator(const juce::Button& button)
{
    // All three must hold: an enabled or untoggled button with the property set is drawn as an
    // ordinary button.
    return !button.isEnabled() && button.getToggleState() && flag(button, theme::recordArmIndicator);
}

ButtonColours DesktopTheme::buttonColours(const juce::Button& button, juce::Colour base, bool highlighted,
                                          bool down)
{
    const bool enabled = button.isEnabled();
    const bool selected = isSelected(button);
    const bool primary = flag(button, theme::primary);
    // A colour set by the component itself is kept: such a button never turns into the accent.
    const bool custom = base != role(palette::controlSurface) && base != role(palette::accent);

    ButtonColours colours;
    // Only enabled buttons become active, so a disabled selected button falls back to the surface
    // or custom fill.
    colours.active = !custom && (selected || primary) && enabled;
    // Active wins over flat: a selected flat button is drawn filled.
    colours.flat = flag(button, theme::flat) && !colours.active;

    const juce::var& onRole = button.getProperties()[theme::onRole];
    juce::Colour textBase = role(palette::text);
    if (colours.active)
    {
        // onRole must be an integer naming an existing role; a non-integer or out-of-range value
        // falls back to the accent.
        const bool validRole = (onRole.isInt() || onRole.isInt64()) && static_cast<int>(onRole) >= 0 &&
                               static_cast<int>(onRole) < paletteRoleCount;
        const juce::Colour accent = role(validRole ? static_cast<int>(onRole) : palette::accent);
        // Pressed shades the fill with brightened at -0.12 and hover at +0.1, so the active button
        // still answers the pointer.
        if (down)
            colours.fill = brightened(accent, -0.12f);
        else if (highlighted)
            colours.fill = brightened(accent, 0.1f);
        else
            colours.fill = accent;
        // A tinted button's text starts from the ordinary text colour, whatever its role.
        if (!button.getProperties().contains(theme::onRole))
            textBase = role(palette::textOnAccent);
    }
    else if (!custom)
    {
        colours.fill = role(palette::controlSurface);
        if (enabled && down)
            colours.fill = role(palette::pressedSurface);
        else if (enabled && highlighted)
            colours.fill = role(palette::hoveredSurface);
    }
    else
    {
        colours.fill = base;
        if (enabled && (highlighted || down))
            colours.fill = brightened(base, down ? -0.06f : 0.08f);
    }
    // Enabled text is passed to legibleTextColour with the final fill; disabled text is always the
    // disabled role, whatever the fill.
    colours.text = enabled ? legibleTextColour(textBase, colours.fill) : role(palette::disabledText);
    return colours;
}

void DesktopTheme::drawButtonBody(juce::Graphics& g, const juce::Button& button, const ButtonColours& colours)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const float x = bounds.getX();
    const float y = bounds.getY();
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    // The corner is a third of the shorter side, capped at 6: 24 pixels high gives 6, 12 gives 4.
    const float corner = std::min(std::min(w, h) / 3.0f, 6.0f);
    const bool focused = isFocused(button);

    if (colours.flat)
    {
        // At rest a flat button leaves what lies behind it untouched.
        if (colours.fill == button.findColour(juce::TextButton::buttonColourId) && !focused)
            return;
        const auto body = area(x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f);
        // Focused, a flat button draws only the focus ring and no fill.
        if (focused)
        {
            g.setColour(role(palette::focus));
            g.drawRoundedRectangle(body, corner, 1.5f);
        }
        else
        {
            g.setColour(colours.fill);
            g.fillRoundedRectangle(body, corner);
        }
        return;
    }

    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    if (left || right)
    {
        // A segment of a button group: rounded and inset only on its open sides, with a separator
        // line where it meets its left neighbour.
        auto body = area(x, y + 1.0f, w, h - 2.0f);
        if (!left)
            body.removeFromLeft(std::min(1.0f, body.getWidth()));
        if (!right)
            body.removeFromRight(std::min(1.0f, body.getWidth()));
        juce::Path shape;
        // The four flags are top-left, top-right, bottom-left and bottom-right, so only the
        // unconnected side is rounded.
        shape.addRoundedRectangle(body.getX(), body.getY(), body.getWidth(), body.getHeight(), corner, corner,
                                  !left, !right, !left, !right);
        // An active segment is painted on the raised surface first, and its accent fill goes on
        // top, 3 pixels inset, further down.
        g.setColour(colours.active ? role(palette::raisedSurface) : colours.fill);
        g.fillPath(shape);
        g.setColour(focused ? role(palette::focus) : subtleOutlineColour());
        g.strokePath(shape, juce::PathStrokeType(focused ? 2.0f : 1.0f));
        // The separator is drawn only when the body is taller than 12 pixels, so it never inverts
        // on short buttons.
        if (left && body.getBottom() - 6.0f > body.getY() + 6.0f)
        {
            g.setColour(subtleOutlineColour());
            g.drawVerticalLine(static_cast<int>(x), body.getY() + 6.0f, body.getBottom() - 6.0f);
        }
        if (colours.active)
        {
            g.setColour(colours.fill);
            g.fillRoundedRectangle(body.reduced(3.0f), std::max(0.0f, corner - 2.0f));
        }
        return;
    }

    g.setColour(colours.fill);
    g.fillRoundedRectangle(area(x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f), corner);
    if (focused)
        g.setColour(role(palette::focus));
    else
        g.setColour(colours.active ? brightened(colours.fill, 0.15f) : subtleOutlineColour());
    g.drawRoundedRectangle(area(x + 1.5f, y + 1.5f, w - 3.0f, h - 3.0f), corner, focused ? 2.0f : 1.0f);
}

void DesktopTheme::drawButtonIcon(juce::Graphics& g, const juce::String& icon,
                                  juce::Rectangle<float> iconArea, juce::Colour colour)
{
    const float cx = iconArea.getCentreX();
    const float cy = iconArea.getCentreY();
    g.setColour(colour);
    if (icon == "play")
    {
        juce::Path triangle;
        triangle.addTriangle(cx - 4.0f, cy - 5.5f, cx - 4.0f, cy + 5.5f, cx + 5.0f, cy);
        g.fillPath(triangle);
    }
    else if (icon == "pause")
    {
        g.fillRoundedRectangle(cx - 4.5f, cy - 5.0f, 3.0f, 10.0f, 1.0f);
        g.fillRoundedRectangle(cx + 1.5f, cy - 5.0f, 3.0f, 10.0f, 1.0f);
    }
    else if (icon == "record")
    {
        // Record is red in every appearance: it is the one colour a musician looks for.
        g.setColour(recordRed);
        g.fillEllipse(cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
    }
    else if (icon == "undo" || icon == "redo")
    {
        // s mirrors the arrow: undo's head points to the left edge, redo's to the right.
        const float s = icon == "undo" ? 1.0f : -1.0f;
        juce::Path arrow;
        arrow.startNewSubPath(cx + 5.0f * s, cy + 5.0f);
        arrow.lineTo(cx + 5.0f * s, cy - 1.0f);
        arrow.quadraticTo(cx + 5.0f * s, cy - 4.0f, cx + s, cy - 4.0f);
        arrow.lineTo(cx - 5.0f * s, cy - 4.0f);
        arrow.startNewSubPath(cx - 2.0f * s, cy - 7.0f);
        arrow.lineTo(cx - 5.0f * s, cy - 4.0f);
        arrow.lineTo(cx - 2.0f * s, cy - 1.0f);
        g.strokePath(arrow,
                     juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void DesktopTheme::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                        const juce::Colour& backgroundColour,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The indicator skips buttonColours and the focus ring, keeping its own colour while disabled.
    if (isRecordArmIndicator(button))
    {
        drawRecordArmBody(g, button, backgroundColour);
        return;
    }
    drawButtonBody(
        g, button,
        buttonColours(button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
}

void DesktopTheme::drawButtonText(juce::Graphics& g, juce::TextButton& button,
                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const int width = button.getWidth();
    const int height = button.getHeight();
    const juce::String text = button.getButtonText();

    if (isRecordArmIndicator(button))
    {
        // Its text is textOnAccent adjusted against the on colour, bold, in up to two lines within
        // a 6 by 4 inset.
        g.setColour(legibleTextColour(role(palette::textOnAccent),
                                      button.findColour(juce::TextButton::buttonOnColourId)));
        g.setFont(boldFont(sizeStep(height)));
        g.drawFittedText(text, button.getLocalBounds().reduced(6, 4), juce::Justification::centred, 2);
        return;
    }
    // The order matters: the indicator first, then the scissors by component name, then transport
    // glyphs by text, then the general path.
    if (button.getName() == theme::scissorsButtonName)
    {
        drawScissors(g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }
    if (isTransportGlyph(button))
    {
        drawTransportGlyph(g, button);
        return;
    }

    // The base is the on colour while toggled, which decides whether buttonColours treats the
    // button as custom.
    const ButtonColours style =
        buttonColours(button,
                      button.findColour(button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                : juce::TextButton::buttonColourId),
                      shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    juce::String icon = button.getProperties()[theme::icon].toString();
    // A button with the play icon shows pause whenever its text reads "Pause", so toggling it
    // needs only a text change.
    if (icon == "play" && text == "Pause")
        icon = "pause";
    const juce::Font font = boldFont(sizeStep(height));

    // Buttons narrower than 34 pixels keep a 1-pixel side inset instead of 6; those taller than 21
    // lose 3 pixels top and bottom.
    const float inset = width < 34 ? 1.0f : 6.0f;
    const float lift = height > 21 ? 3.0f : 0.0f;
    const auto content =
        area(inset, lift, static_cast<float>(width) - 2.0f * inset, static_cast<float>(height) - 2.0f * lift);
    juce::Rectangle<float> textBox = content;
    if (icon.isNotEmpty())
    {
        // Icon and text travel as one centred group; a group too wide for the button is cut.
        const float textWidth = text.isEmpty() ? 0.0f : font.getStringWidthFloat(text);
        // Example: text 30 wide gives a group of 16 + 34 = 50; in 40-pixel content it is cut to
        // 40, the icon keeps 16, and the text box starts 20 pixels in, still 30 wide.
        const float group =
            std::min(16.0f + (textWidth > 0.0f ? textWidth + 4.0f : 0.0f), content.getWidth());
        const float iconWidth = std::min(group, 16.0f);
        const float start = content.getX() + (content.getWidth() - group) / 2.0f;
        drawButtonIcon(g, icon, { start, content.getY(), iconWidth, content.getHeight() }, style.text);
        // When the group is under 16 the icon takes it all and the gap shrinks to 0.
        textBox = { start + iconWidth + std::min(group - iconWidth, 4.0f), content.getY(), textWidth,
                    content.getHeight() };
    }
    if (text.isEmpty())
        return;
    g.setColour(style.text);
    g.setFont(font);
    // At most two lines, and the text may be squeezed to 85 % width before it is cut.
    g.drawFittedText(text, textBox.toNearestInt(),
                     flag(button, theme::leftAligned) ? juce::Justification::centredLeft
                                                      : juce::Justification::centred,
                     2, 0.85f);
}

void DesktopTheme::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Toggle buttons look like buttons here, never like tick boxes.
    const bool on = button.getToggleState();
    // This base always equals one of the two roles, so buttonColours never treats a toggle as
    // custom; its fill follows the selected and primary flags and the pointer.
    const juce::Colour base = role(on ? palette::accent : palette::controlSurface);
    // A disabled toggle still shows whether it is on (a fixed choice the user needs to read, as
    // a dialog's locked track list): on, it takes the palette's disabled-tick colour.
    const bool disabledOn = on && !button.isEnabled() && !isRecordArmIndicator(button);
    ButtonColours style = buttonColours(button, base, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    if (disabledOn)
        style.fill = role(palette::muted);
    // A record-arm indicator toggle uses the plain body in the accent, because it is always on.
    if (isRecordArmIndicator(button))
        drawRecordArmBody(g, button, base);
    else
        drawButtonBody(g, button, style);

    PaletteRole textRole = on ? palette::textOnAccent : palette::text;
    if (!button.isEnabled())
        textRole = palette::disabledText;
    // Only the disabled-on case adjusts the text against its muted fill; other states use the role
    // colour unchanged.
    g.setColour(disabledOn ? legibleTextColour(role(textRole), style.fill) : role(textRole));
    // Toggles use a fixed 11-point bold font, unlike text buttons, whose size follows their
    // height.
    g.setFont(boldFont(11.0f));
    g.drawFittedText(button.getButtonText(),
                     area(4.0f, 2.0f, static_cast<float>(button.getWidth()) - 8.0f,
                          static_cast<float>(button.getHeight()) - 4.0f)
                         .toNearestInt(),
                     juce::Justification::centred, 2);
}

} // namespace quillvane::desktop
