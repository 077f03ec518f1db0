/*
 * Checks StudioLookAndFeel against the palette. applyPalette copies palette roles into JUCE colour
 * ids, fonts are held to a plain 12 px, and buttons, combo boxes and sliders paint in palette
 * colours. Each test sets the appearance through the test helpers, attaches the look-and-feel,
 * paints over black and reads exact pixels, then detaches it again. Slider styles it does not draw
 * itself are compared pixel for pixel with juce::LookAndFeel_V4 given the same palette.
 */
#include "shell/StudioLookAndFeel.h"

#include "ThemeTesting.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
using tests::rgb;

class StudioLookAndFeelTest : public tests::JuceComponentTest
{
protected:
    // The component drawn by the look-and-feel over black.
    juce::Image paint(juce::Component& component)
    {
        component.setLookAndFeel(&lookAndFeel);
        const juce::Image image = tests::paintOver(component, juce::Colours::black);
        // Detached right after painting, so the component keeps no reference to the fixture's
        // look-and-feel.
        component.setLookAndFeel(nullptr);
        return image;
    }

    // A fixture member, so it outlives the components that each test builds on the stack.
    StudioLookAndFeel lookAndFeel;
};

// A JUCE colour id and the palette role that applyPalette is expected to give it.
struct IdRole
{
    int colourId;
    int role;
};

// The colour ids by their numbers, so that a renumbering in JUCE would show here.
constexpr IdRole paletteIds[] = {
    { 0x1005700, 0 },  { 0x1000281, 5 },  { 0x1000B00, 3 }, { 0x1000A00, 5 },  { 0x1000C00, 4 },
    { 0x1000E00, 5 },  { 0x1000F00, 11 }, { 0x1000700, 1 }, { 0x1000600, 5 },  { 0x1000900, 10 },
    { 0x1000800, 5 },  { 0x1000100, 3 },  { 0x1000101, 8 }, { 0x1000102, 5 },  { 0x1000103, 9 },
    { 0x1006501, 5 },  { 0x1006502, 11 }, { 0x1006503, 7 }, { 0x1001311, 11 }, { 0x1001312, 4 },
    { 0x1001310, 11 }, { 0x1001200, 4 },  { 0x1001300, 5 }, { 0x1001400, 5 },  { 0x1001500, 3 },
    { 0x1001700, 4 },  { 0x1001600, 10 }, { 0x1000200, 3 }, { 0x1000201, 5 },  { 0x1000205, 4 },
    { 0x1000206, 11 }, { 0x1000202, 10 }, { 0x1000203, 5 }, { 0x1000204, 5 },  { 0x1000400, 7 },
    { 0x1001B00, 1 },  { 0x1001C00, 5 },  { 0x1001C10, 4 },
};

TEST_F(StudioLookAndFeelTest, ApplyPaletteSetsAll38IdsFromTheCurrentAppearance)
{
    // Keeps the table in step with the count in the test name: adding or dropping an entry fails
    // to compile.
    static_assert(std::size(paletteIds) == 38);
    for (const int mode : { appearanceLight, appearanceDark })
    {
        // Dark runs with increased contrast on, so a role that changes only under contrast is
        // covered too.
        tests::useAppearance(mode, mode == appearanceDark);
        StudioLookAndFeel::applyPalette(lookAndFeel);
        // Each id must hold its role's colour made opaque, taken from the appearance set just
        // before applyPalette.
        for (const IdRole& entry : paletteIds)
            EXPECT_EQ(lookAndFeel.findColour(entry.colourId).getARGB(),
                      0xFF000000u | paletteColour(entry.role))
                << std::hex << entry.colourId;
    }
    tests::useAppearance(appearanceLight);
    StudioLookAndFeel::applyPalette(lookAndFeel);
    // Two popup-menu colours are also pinned to their exact values in the light appearance.
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xFFF8F6F0u);
    EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xFFEFCDD4u);
}

TEST_F(StudioLookAndFeelTest, FontsArePlainTwelveWhateverTheSize)
{
    juce::TextButton button("Play");
    juce::ComboBox box;
    // Heights from 10 to 60 px all give the same plain 12-px font for buttons, combo boxes and
    // popup menus.
    for (const int height : { 10, 20, 27, 60 })
    {
        box.setSize(120, height);
        for (const juce::Font& font : { lookAndFeel.getTextButtonFont(button, height),
                                        lookAndFeel.getComboBoxFont(box), lookAndFeel.getPopupMenuFont() })
        {
            EXPECT_FLOAT_EQ(font.getHeight(), 12.0f) << height;
            EXPECT_FALSE(font.isBold()) << height;
        }
    }

    juce::Slider slider;
    juce::Label* textBox = nullptr;
    slider.setLookAndFeel(&lookAndFeel);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 60, 20);
    // setTextBoxStyle creates the slider's text box as a Label child, which is found here by type
    // among the children.
    for (juce::Component* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            textBox = label;
    ASSERT_NE(textBox, nullptr);
    // Even when set to 30 px bold, the slider's own text box reads back as 12 px plain. A label
    // outside any slider keeps the font it was given.
    textBox->setFont(juce::Font(30.0f, juce::Font::bold));
    EXPECT_FLOAT_EQ(lookAndFeel.getLabelFont(*textBox).getHeight(), 12.0f);
    EXPECT_FALSE(lookAndFeel.getLabelFont(*textBox).isBold());
    juce::Label loose("loose", "text");
    loose.setFont(juce::Font(30.0f, juce::Font::bold));
    EXPECT_FLOAT_EQ(lookAndFeel.getLabelFont(loose).getHeight(), 30.0f);
    slider.setLookAndFeel(nullptr);
}

// A disabled button shows the control surface and disabled text, never its own colours.
TEST_F(StudioLookAndFeelTest, DisabledButtonsUseTheSurfaceAndDisabledText)
{
    tests::useAppearance(appearanceLight);
    StudioLookAndFeel::applyPalette(lookAndFeel);
    // Runs with and without the button's own colours; in both cases the disabled look must ignore
    // them.
    for (const bool ownColours : { false, true })
    {
        juce::TextButton button("MMMM");
        button.setLookAndFeel(&lookAndFeel);
        button.setSize(90, 30);
        if (ownColours)
        {
            button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF336699u));
            button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFFFFF00u));
        }
        button.setEnabled(false);
        const juce::Image image = tests::paintOver(button, juce::Colours::black);
        // The point (6, 15) lies left of the text, on the fill, which must be role 3.
        EXPECT_EQ(image.getPixelAt(6, 15), rgb(paletteColour(3))) << ownColours;
        // Somewhere in the text area the pixels must blend strongly from the role 3 surface toward
        // role 19.
        const float text =
            tests::strongestBlend(image, { 20, 9, 50, 12 }, rgb(paletteColour(3)), rgb(paletteColour(19)));
        EXPECT_GT(text, 0.6f) << ownColours;
        button.setLookAndFeel(nullptr);
    }
}

// Selected by property: the underline bar shows and hovering does not recolour the button.
TEST_F(StudioLookAndFeelTest, ASelectedButtonKeepsItsColourAndShowsTheBar)
{
    tests::useAppearance(appearanceDark);
    StudioLookAndFeel::applyPalette(lookAndFeel);
    juce::TextButton button;
    button.setLookAndFeel(&lookAndFeel);
    button.setSize(80, 30);
    // The selected state comes from this component property. Hover is set as well, to show it
    // changes nothing while the button is selected.
    button.getProperties().set("quillvane.selected", true);
    button.setState(juce::Button::buttonOver);
    const juce::Image image = tests::paintOver(button, juce::Colours::black);
    // Selected and hovered, the fill stays role 3.
    EXPECT_EQ(image.getPixelAt(40, 10), rgb(paletteColour(3)));
    // The bar: x from 9 to 71, rows 25-26 (rectangle bottom 29 - 4).
    EXPECT_EQ(image.getPixelAt(40, 25), rgb(paletteColour(9)));
    EXPECT_EQ(image.getPixelAt(40, 26), rgb(paletteColour(9)));

    // Without the property the same hover fills with role 17, and the bar's rows show that fill,
    // so the bar is gone.
    button.getProperties().remove("quillvane.selected");
    const juce::Image hovered = tests::paintOver(button, juce::Colours::black);
    EXPECT_EQ(hovered.getPixelAt(40, 10), rgb(paletteColour(17)));
    EXPECT_EQ(hovered.getPixelAt(40, 25), rgb(paletteColour(17)));
    button.setLookAndFeel(nullptr);
}

TEST_F(StudioLookAndFeelTest, ComboOutlineIsTheStrongOutlineInIncreasedContrast)
{
    juce::ComboBox box;
    box.setLookAndFeel(&lookAndFeel);
    box.setSize(120, 28);
    for (const bool contrast : { false, true })
    {
        // Only the contrast flag changes between the two paints and applyPalette is not called, so
        // the outline colour is read from the appearance at paint time: role 20 normally, role 4
        // with contrast.
        tests::useAppearance(appearanceLight, contrast);
        const juce::Image image = tests::paintOver(box, juce::Colours::black);
        // The outline runs along x = 0.5, one pixel wide; the fill starts next to it.
        EXPECT_EQ(image.getPixelAt(0, 14), rgb(paletteColour(contrast ? 4 : 20))) << contrast;
        EXPECT_EQ(image.getPixelAt(1, 14), rgb(paletteColour(3))) << contrast;
    }
    box.setLookAndFeel(nullptr);
}

// The styles it does not draw itself look exactly as JUCE's V4 draws them.
TEST_F(StudioLookAndFeelTest, OtherSliderStylesAreJucesOwn)
{
    tests::useAppearance(appearanceDark);
    StudioLookAndFeel::applyPalette(lookAndFeel);
    juce::LookAndFeel_V4 plain;
    // Both look-and-feels get the same palette, so any pixel difference comes from the drawing,
    // not from the colours.
    StudioLookAndFeel::applyPalette(plain);
    for (const auto style :
         { juce::Slider::LinearBar, juce::Slider::TwoValueHorizontal, juce::Slider::LinearBarVertical })
    {
        juce::Slider slider(style, juce::Slider::NoTextBox);
        slider.setRange(0.0, 1.0);
        // A two-value slider needs both thumbs placed; the other styles take a single value.
        if (style == juce::Slider::TwoValueHorizontal)
            slider.setMinAndMaxValues(0.2, 0.7, juce::dontSendNotification);
        else
            slider.setValue(0.4);
        slider.setSize(160, 40);
        slider.setLookAndFeel(&plain);
        const juce::Image expected = tests::paintOver(slider, juce::Colours::black);
        slider.setLookAndFeel(&lookAndFeel);
        const juce::Image drawn = tests::paintOver(slider, juce::Colours::black);
        EXPECT_TRUE(tests::sameImages(expected, drawn)) << style;
        slider.setLookAndFeel(nullptr);
    }
}

TEST_F(StudioLookAndFeelTest, LinearSlidersFillTheValueInTheAccent)
{
    tests::useAppearance(appearanceLight);
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange(0.0, 1.0);
    slider.setValue(0.5);
    slider.setSize(200, 30);
    juce::Image image = paint(slider);
    // With value 0.5 on a 200-px slider, x 40 lies in the filled part (role 8), x 160 in the empty
    // track (role 20), and x 100 on the thumb (role 5).
    EXPECT_EQ(image.getPixelAt(40, 15), rgb(paletteColour(8)));
    EXPECT_EQ(image.getPixelAt(160, 15), rgb(paletteColour(20)));
    EXPECT_EQ(image.getPixelAt(100, 15), rgb(paletteColour(5)));

    // When disabled, the filled part turns to role 19.
    slider.setEnabled(false);
    image = paint(slider);
    EXPECT_EQ(image.getPixelAt(40, 15), rgb(paletteColour(19)));
}

// Rotary knobs: the value arc grows with the value, and a 10-pixel knob, which has nothing left
// after its margins (radius 1), still paints.
TEST_F(StudioLookAndFeelTest, RotaryKnobsShowTheirValueAtAnySize)
{
    tests::useAppearance(appearanceDark);
    const juce::Colour accent = rgb(paletteColour(8));
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange(0.0, 1.0);
    knob.setSize(80, 80);
    knob.setValue(1.0);
    const juce::Image full = paint(knob);
    knob.setValue(0.0);
    const juce::Image empty = paint(knob);
    // The full value must paint more than four times as many accent pixels as the empty value.
    EXPECT_GT(tests::countPixels(full, full.getBounds(), accent),
              4 * tests::countPixels(empty, empty.getBounds(), accent));

    // Sizes 10 and 13 are the smallest knobs tried; each must leave at least one pixel that is not
    // the black backdrop.
    for (const int size : { 10, 13 })
    {
        knob.setSize(size, size);
        const juce::Image image = paint(knob);
        EXPECT_GT(size * size - tests::countPixels(image, image.getBounds(), juce::Colours::black, 0), 0)
            << size;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
