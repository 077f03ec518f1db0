#include "shell/DesktopTheme.h"

#include "ThemeTesting.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"

#include <gtest/gtest.h>

#include <array>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{
using tests::rgb;

// Starts the process appearance light before the theme takes its colours.
struct LightAppearance
{
    LightAppearance() { tests::useAppearance(appearanceLight); }
};

class DesktopThemeTest : public tests::JuceComponentTest
{
protected:
    // Switches the appearance and re-colours the theme, as the Workspace does.
    void use(int mode, bool increasedContrast = false)
    {
        tests::useAppearance(mode, increasedContrast);
        StudioLookAndFeel::applyPalette(theme);
    }

    juce::Colour role(int paletteRole) const { return rgb(paletteColour(paletteRole)); }

    // The component drawn by the theme over `background`.
    juce::Image paint(juce::Component& component, juce::Colour background = juce::Colours::black)
    {
        component.setLookAndFeel(&theme);
        const juce::Image image = tests::paintOver(component, background);
        component.setLookAndFeel(nullptr);
        return image;
    }

    LightAppearance light;
    DesktopTheme theme;
};

TEST_F(DesktopThemeTest, ConstructionAddsListAlertAndLabelColours)
{
    EXPECT_EQ(theme.findColour(juce::ListBox::backgroundColourId).getARGB(), 0xFFECE9E2u);
    EXPECT_EQ(theme.findColour(juce::AlertWindow::backgroundColourId).getARGB(), 0xFFF8F6F0u);
    EXPECT_EQ(theme.findColour(juce::AlertWindow::textColourId).getARGB(), 0xFF24262Au);
    EXPECT_EQ(theme.findColour(juce::Label::outlineColourId).getARGB(), 0x00000000u);
    EXPECT_EQ(theme.findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xFFF8F6F0u);
    EXPECT_EQ(theme.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xFFEFCDD4u);
    EXPECT_EQ(theme.findColour(juce::TextButton::buttonOnColourId).getARGB(), 0xFFAD2940u);
}

TEST_F(DesktopThemeTest, FontsGrowWithTheControl)
{
    juce::TextButton button("Play");
    const std::pair<int, float> steps[] = { { 10, 11.0f }, { 20, 11.0f }, { 21, 12.0f },
                                            { 26, 12.0f }, { 27, 13.0f }, { 60, 13.0f } };
    for (const auto& [height, size] : steps)
    {
        const juce::Font buttonFont = theme.getTextButtonFont(button, height);
        EXPECT_FLOAT_EQ(buttonFont.getHeight(), size) << height;
        EXPECT_TRUE(buttonFont.isBold()) << height;
        juce::ComboBox box;
        box.setSize(100, height);
        const juce::Font boxFont = theme.getComboBoxFont(box);
        EXPECT_FLOAT_EQ(boxFont.getHeight(), size) << height;
        EXPECT_FALSE(boxFont.isBold()) << height;
    }
    EXPECT_EQ(theme.getDefaultScrollbarWidth(), 10);
}

TEST_F(DesktopThemeTest, ComboTextSitsLeftOfTheArrows)
{
    juce::ComboBox box;
    juce::Label label;
    box.setSize(200, 30);
    theme.positionComboBoxText(box, label);
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(4, 1, 174, 28));
    EXPECT_FLOAT_EQ(label.getFont().getHeight(), 13.0f);
    EXPECT_FALSE(label.getFont().isBold());

    box.setSize(20, 1);
    theme.positionComboBoxText(box, label);
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(4, 1, 0, 0));
}

juce::Label* textBoxOf(juce::Slider& slider)
{
    for (juce::Component* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

TEST_F(DesktopThemeTest, TempoSlidersGetLargeBoldText)
{
    juce::Slider tempo("tempo");
    juce::Slider level("level");
    for (juce::Slider* slider : { &tempo, &level })
    {
        slider->setLookAndFeel(&theme);
        slider->setTextBoxStyle(juce::Slider::TextBoxLeft, false, 80, 24);
    }
    juce::Label* tempoBox = textBoxOf(tempo);
    juce::Label* levelBox = textBoxOf(level);
    ASSERT_NE(tempoBox, nullptr);
    ASSERT_NE(levelBox, nullptr);
    EXPECT_FLOAT_EQ(tempoBox->getFont().getHeight(), 18.0f);
    EXPECT_TRUE(tempoBox->getFont().isBold());
    EXPECT_FLOAT_EQ(theme.getLabelFont(*tempoBox).getHeight(), 18.0f);
    EXPECT_TRUE(theme.getLabelFont(*tempoBox).isBold());
    EXPECT_FLOAT_EQ(theme.getLabelFont(*levelBox).getHeight(), 12.0f);
    EXPECT_FALSE(theme.getLabelFont(*levelBox).isBold());

    juce::Label own("own", "text");
    own.setFont(juce::Font(21.0f, juce::Font::italic));
    EXPECT_FLOAT_EQ(theme.getLabelFont(own).getHeight(), 21.0f);
    for (juce::Slider* slider : { &tempo, &level })
        slider->setLookAndFeel(nullptr);
}

// Columns along the thumb's middle row that are mostly the thumb colour.
int thumbWidth(const juce::Image& image, int row, juce::Colour thumb)
{
    int width = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        if (tests::channelDistance(image.getPixelAt(x, row), thumb) < 60)
            ++width;
    return width;
}

TEST_F(DesktopThemeTest, LinearThumbsScaleWithTheSliderWithinLimits)
{
    use(appearanceDark);
    const std::pair<int, int> cases[] = { { 10, 8 }, { 16, 10 }, { 40, 14 }, { 80, 14 } };
    for (const auto& [height, diameter] : cases)
    {
        juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange(0.0, 1.0);
        slider.setValue(0.5);
        slider.setSize(200, height);
        const juce::Image image = paint(slider);
        const int across = thumbWidth(image, height / 2, role(5));
        EXPECT_GE(across, diameter - 1) << height;
        EXPECT_LE(across, diameter + 1) << height;
    }
}

// At rest and without focus a flat button leaves whatever lies behind it untouched; hovering
// shows the hover surface.
TEST_F(DesktopThemeTest, FlatButtonsDrawNothingAtRest)
{
    const juce::Colour behind { 0xFF123456u };
    juce::TextButton button;
    button.getProperties().set("quillvane.flat", true);
    button.setSize(40, 26);
    const juce::Image rest = paint(button, behind);
    EXPECT_EQ(tests::countPixels(rest, rest.getBounds(), behind, 0), 40 * 26);

    button.setState(juce::Button::buttonOver);
    const juce::Image hovered = paint(button, behind);
    EXPECT_EQ(hovered.getPixelAt(20, 13), role(17));

    // A flat button that is also primary is drawn filled, like any active button.
    button.setState(juce::Button::buttonNormal);
    button.getProperties().set("quillvane.primary", true);
    EXPECT_EQ(paint(button, behind).getPixelAt(20, 13), role(8));
}

// A colour the component chose is kept: selected and primary never turn it into the accent.
TEST_F(DesktopThemeTest, CustomColouredButtonsKeepTheirColour)
{
    juce::TextButton button;
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF336699u));
    button.getProperties().set("quillvane.selected", true);
    button.getProperties().set("quillvane.primary", true);
    button.setSize(60, 28);
    EXPECT_EQ(paint(button).getPixelAt(30, 14).getARGB(), 0xFF336699u);
    button.setState(juce::Button::buttonOver);
    EXPECT_EQ(paint(button).getPixelAt(30, 14), juce::Colour(0xFF336699u).brighter(0.08f));
}

TEST_F(DesktopThemeTest, PrimaryButtonsFillWithTheirRoleWhenItIsValid)
{
    struct Case
    {
        juce::var onRole;
        int fill;
    };
    const Case cases[] = { { juce::var(), 8 }, { 12, 12 }, { 26, 8 }, { -1, 8 }, { "12", 8 }, { 0, 0 } };
    for (const Case& c : cases)
    {
        juce::TextButton button;
        button.getProperties().set("quillvane.primary", true);
        if (!c.onRole.isVoid())
            button.getProperties().set("quillvane.onRole", c.onRole);
        button.setSize(60, 28);
        EXPECT_EQ(paint(button).getPixelAt(30, 14), role(c.fill)) << c.onRole.toString();
    }
}

TEST_F(DesktopThemeTest, ButtonColoursFollowStateAndRole)
{
    juce::TextButton button;
    const juce::Colour surface = role(3);
    const juce::Colour accent = role(8);

    ButtonColours resting = DesktopTheme::buttonColours(button, surface, false, false);
    EXPECT_FALSE(resting.active);
    EXPECT_EQ(resting.fill, surface);
    EXPECT_EQ(resting.text, role(5));
    EXPECT_EQ(DesktopTheme::buttonColours(button, surface, true, false).fill, role(17));
    EXPECT_EQ(DesktopTheme::buttonColours(button, surface, true, true).fill, role(18));
    EXPECT_EQ(DesktopTheme::buttonColours(button, surface, false, true).fill, role(18));

    // Selected: the accent, lighter under the mouse, darker while pressed; text on accent.
    button.setToggleState(true, juce::dontSendNotification);
    const ButtonColours on = DesktopTheme::buttonColours(button, accent, false, false);
    EXPECT_TRUE(on.active);
    EXPECT_EQ(on.fill, accent);
    EXPECT_EQ(on.text, role(9));
    EXPECT_EQ(DesktopTheme::buttonColours(button, accent, true, false).fill, accent.brighter(0.1f));
    EXPECT_EQ(DesktopTheme::buttonColours(button, accent, true, true).fill.getARGB(), 0xFFA10B25u);

    // A tint's text starts from the ordinary text colour and is made legible on the tint.
    button.getProperties().set("quillvane.onRole", 12);
    const ButtonColours warning = DesktopTheme::buttonColours(button, accent, false, false);
    EXPECT_EQ(warning.fill, role(12));
    EXPECT_EQ(warning.text, legibleTextColour(role(5), role(12)));
    button.getProperties().set("quillvane.onRole", 26);
    const ButtonColours invalid = DesktopTheme::buttonColours(button, accent, false, false);
    EXPECT_EQ(invalid.fill, accent);
    EXPECT_EQ(invalid.text, legibleTextColour(role(5), accent));

    // A custom colour only brightens (0.08) under the mouse and darkens (-0.06) when pressed.
    const juce::Colour custom { 0xFF336699u };
    EXPECT_FALSE(DesktopTheme::buttonColours(button, custom, false, false).active);
    EXPECT_EQ(DesktopTheme::buttonColours(button, custom, true, false).fill, custom.brighter(0.08f));
    EXPECT_EQ(DesktopTheme::buttonColours(button, custom, true, true).fill.getARGB(), 0xFF255C92u);
    EXPECT_EQ(DesktopTheme::buttonColours(button, custom, false, true).fill.getARGB(), 0xFF255C92u);

    // Disabled: nothing is active or tinted by the mouse, and the text is the disabled role.
    button.setEnabled(false);
    const ButtonColours disabled = DesktopTheme::buttonColours(button, accent, true, true);
    EXPECT_FALSE(disabled.active);
    EXPECT_EQ(disabled.fill, surface);
    EXPECT_EQ(disabled.text, role(19));
}

// Pressing a dark tint darkens it to black instead of wrapping its channels around.
TEST_F(DesktopThemeTest, PressedDarkTintsClampAtBlack)
{
    use(appearanceDark);
    juce::TextButton button;
    button.getProperties().set("quillvane.primary", true);
    button.getProperties().set("quillvane.onRole", 21);
    EXPECT_EQ(DesktopTheme::buttonColours(button, role(3), true, true).fill.getARGB(), 0xFF000000u);
}

TEST_F(DesktopThemeTest, RecordIconIsTheSameRedInEveryAppearance)
{
    for (const int mode : { appearanceLight, appearanceDark })
    {
        use(mode);
        juce::TextButton button;
        button.getProperties().set("quillvane.icon", "record");
        button.setSize(40, 28);
        // The icon group is centred in the button.
        EXPECT_EQ(paint(button).getPixelAt(20, 14).getARGB(), 0xFFE5484Du) << mode;
    }
}

TEST_F(DesktopThemeTest, PlayIconTurnsIntoPauseWhileTheTextSaysPause)
{
    use(appearanceDark);
    juce::TextButton button;
    button.getProperties().set("quillvane.icon", "play");
    button.setSize(40, 28);
    // Icon only: the play triangle covers the centre.
    EXPECT_EQ(paint(button).getPixelAt(20, 14), role(5));

    // With text the group is icon + gap + text; measure where the icon sits from the left.
    button.setButtonText("Pause");
    button.setSize(120, 28);
    const juce::Image image = paint(button);
    int firstInk = -1;
    for (int x = 0; x < 120 && firstInk < 0; ++x)
        if (tests::channelDistance(image.getPixelAt(x, 14), role(5)) < 10)
            firstInk = x;
    ASSERT_GT(firstInk, 0);
    // Two bars 3 wide with a 3-pixel gap: ink, gap, ink along the middle row.
    EXPECT_EQ(image.getPixelAt(firstInk + 1, 14), role(5));
    EXPECT_EQ(image.getPixelAt(firstInk + 4, 14), role(3));
    EXPECT_EQ(image.getPixelAt(firstInk + 7, 14), role(5));
}

TEST_F(DesktopThemeTest, DisabledTextButtonsUseTheSurfaceAndDisabledText)
{
    juce::TextButton button("MMMM");
    button.getProperties().set("quillvane.primary", true);
    button.setSize(90, 30);
    button.setEnabled(false);
    const juce::Image image = paint(button);
    EXPECT_EQ(image.getPixelAt(8, 15), role(3));
    EXPECT_GT(tests::strongestBlend(image, { 22, 9, 46, 12 }, role(3), role(19)), 0.6f);
}

// "Stop" turns into a square glyph on a narrow transport button and stays text from 45 pixels.
TEST_F(DesktopThemeTest, NarrowStopButtonsShowTheSquareGlyph)
{
    for (const int width : { 44, 45 })
    {
        juce::TextButton button("Stop");
        button.setSize(width, 28);
        const juce::Image image = paint(button);
        const int cx = width / 2;
        const juce::Rectangle<int> square(cx - 5, 9, 10, 10);
        int inkOutsideSquare = 0;
        for (int y = 4; y < 24; ++y)
            for (int x = 4; x < width - 4; ++x)
                if (!square.contains(x, y) && image.getPixelAt(x, y) != role(3))
                    ++inkOutsideSquare;
        if (width == 44)
        {
            EXPECT_EQ(image.getPixelAt(cx, 14), role(5));
            EXPECT_EQ(inkOutsideSquare, 0);
        }
        else
        {
            EXPECT_GT(inkOutsideSquare, 20);
        }
    }
}

TEST_F(DesktopThemeTest, TransportGlyphsPointTheirWay)
{
    use(appearanceDark);
    // Ink in one pixel column of a 40 x 28 glyph button (centre x = 20). Triangles are 6 wide and
    // tallest at their base; bars are 2 wide and 10 tall.
    const auto inkColumns = [this](const char* text)
    {
        juce::TextButton button(text);
        button.setSize(40, 28);
        const juce::Image image = paint(button);
        std::array<int, 40> ink {};
        for (int x = 0; x < 40; ++x)
            ink[static_cast<std::size_t>(x)] = tests::countPixels(image, { x, 4, 1, 20 }, role(5), 40);
        return ink;
    };
    // Two triangles at 16 and 24: pointing left, their bases lie at 19 and 27.
    const auto back = inkColumns("<<");
    EXPECT_GT(back[18], back[13] + 3);
    const auto forward = inkColumns(">>");
    EXPECT_GT(forward[13], forward[18] + 3);
    // Go to start: the bar at 14-15, the triangle right of it; go to end mirrored.
    const auto start = inkColumns("|<");
    EXPECT_GE(start[14], 9);
    EXPECT_EQ(start[27], 0);
    const auto end = inkColumns(">|");
    EXPECT_GE(end[24], 9);
    EXPECT_EQ(end[12], 0);
}

TEST_F(DesktopThemeTest, JoinedButtonsAreSquareWhereTheyMeetANeighbour)
{
    const juce::Colour behind { 0xFF123456u };
    juce::TextButton middle;
    middle.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    middle.setSize(60, 30);
    const juce::Image joined = paint(middle, behind);
    // Square corners reach the very edge; the separator darkens the left column below the top.
    EXPECT_NE(joined.getPixelAt(0, 1), behind);
    EXPECT_NE(joined.getPixelAt(59, 28), behind);
    EXPECT_LT(joined.getPixelAt(0, 15).getBrightness(), joined.getPixelAt(0, 4).getBrightness());

    juce::TextButton first;
    first.setConnectedEdges(juce::Button::ConnectedOnRight);
    first.setSize(60, 30);
    const juce::Image open = paint(first, behind);
    // The open side is inset and rounded; the joined side reaches the edge.
    EXPECT_EQ(open.getPixelAt(0, 2), behind);
    EXPECT_EQ(open.getPixelAt(1, 2), behind);
    EXPECT_NE(open.getPixelAt(59, 2), behind);

    // An active segment shows the raised surface around an accent core.
    middle.setToggleState(true, juce::dontSendNotification);
    const juce::Image active = paint(middle, behind);
    EXPECT_EQ(active.getPixelAt(30, 3), role(2));
    EXPECT_EQ(active.getPixelAt(30, 15), role(8));
}

TEST_F(DesktopThemeTest, ToggleButtonsAreDrawnAsButtons)
{
    juce::ToggleButton toggle("Loop");
    toggle.setSize(70, 26);
    EXPECT_EQ(paint(toggle).getPixelAt(6, 13), role(3));
    toggle.setToggleState(true, juce::dontSendNotification);
    const juce::Image on = paint(toggle);
    EXPECT_EQ(on.getPixelAt(6, 13), role(8));
    EXPECT_GT(tests::strongestBlend(on, { 20, 8, 30, 10 }, role(8), role(9)), 0.6f);

    // Disabled, on and off still differ: a locked choice stays readable.
    toggle.setEnabled(false);
    EXPECT_EQ(paint(toggle).getPixelAt(6, 13), role(7));
    toggle.setToggleState(false, juce::dontSendNotification);
    EXPECT_EQ(paint(toggle).getPixelAt(6, 13), role(3));
}

TEST_F(DesktopThemeTest, RecordArmIndicatorsNeedAllThreeConditions)
{
    juce::TextButton button("Arm");
    EXPECT_FALSE(DesktopTheme::isRecordArmIndicator(button));
    button.getProperties().set("quillvane.recordArmIndicator", true);
    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_FALSE(DesktopTheme::isRecordArmIndicator(button));
    button.setEnabled(false);
    EXPECT_TRUE(DesktopTheme::isRecordArmIndicator(button));
    button.setToggleState(false, juce::dontSendNotification);
    EXPECT_FALSE(DesktopTheme::isRecordArmIndicator(button));

    // Drawn in its own on colour, with legible text, although it is disabled.
    button.setToggleState(true, juce::dontSendNotification);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFFE5484Du));
    button.setSize(60, 26);
    const juce::Image image = paint(button);
    EXPECT_EQ(image.getPixelAt(5, 13).getARGB(), 0xFFE5484Du);
}

TEST_F(DesktopThemeTest, SubtleOutlineIsTranslucentUnlessContrastIsIncreased)
{
    EXPECT_EQ(DesktopTheme::subtleOutlineColour(), role(4).withAlpha(0.42f));
    use(appearanceLight, true);
    EXPECT_EQ(DesktopTheme::subtleOutlineColour(), role(4));
}

TEST_F(DesktopThemeTest, ScissorsToolShowsItsGlyphAndSplit)
{
    juce::TextButton scissors;
    scissors.setName("timeline.scissors");
    scissors.setSize(70, 28);
    const juce::Image image = paint(scissors);
    // Ink in the glyph column (x 5-15) and in the text to its right; the button text is unused.
    EXPECT_GT(tests::countPixels(image, { 5, 6, 11, 16 }, role(5), 60), 3);
    EXPECT_GT(tests::countPixels(image, { 24, 8, 36, 12 }, role(5), 60), 10);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
