#include "shell/controls/ThemedControls.h"

#include "../ThemeTesting.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/ThemeColours.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

juce::Colour role(PaletteRole paletteRole)
{
    return tests::rgb(paletteColour(paletteRole));
}

class ThemedControlsTest : public tests::JuceComponentTest
{
protected:
    void SetUp() override { tests::useAppearance(appearanceDark); }
    void TearDown() override { tests::useAppearance(appearanceDark); }
};

// The colour is set now and, recorded as a role, follows the next appearance through the walk
// that re-colours a window; a placeholder is kept the same way, in secondary text.
TEST_F(ThemedControlsTest, ColoursAndPlaceholdersFollowTheAppearance)
{
    juce::Component panel;
    juce::Label label;
    juce::TextEditor editor;
    panel.addAndMakeVisible(label);
    panel.addAndMakeVisible(editor);

    setThemedColour(label, juce::Label::textColourId, palette::text);
    setPlaceholderText(editor, "Search sounds");
    EXPECT_EQ(label.getProperties()["quillvane.colour.16777857"], juce::var(5));
    EXPECT_EQ(label.findColour(juce::Label::textColourId), role(palette::text));
    EXPECT_TRUE(label.findColour(juce::Label::textColourId).isOpaque());
    EXPECT_EQ(editor.getProperties()["quillvane.placeholder"].toString(), "Search sounds");
    EXPECT_EQ(editor.getTextToShowWhenEmpty(), "Search sounds");
    const juce::Colour darkText = role(palette::text);

    tests::useAppearance(appearanceLight);
    ASSERT_NE(role(palette::text), darkText);
    applyThemeProperties(panel);
    EXPECT_EQ(label.findColour(juce::Label::textColourId), role(palette::text));
    EXPECT_EQ(editor.getTextToShowWhenEmpty(), "Search sounds");
}

// Where the text role's ink lies in an image: its bounds, and whether any pixel is neither the
// background, the text colour nor a blend of the two.
struct Ink
{
    juce::Rectangle<int> bounds;
    bool foreign = false;
};

Ink inkOf(const juce::Image& image, juce::Colour background, juce::Colour text)
{
    Ink ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const float t = tests::blendPosition(image.getPixelAt(x, y), background, text);
            if (t < -0.05f || t > 1.05f)
                ink.foreign = true;
            else if (t > 0.5f)
                ink.bounds = ink.bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                                  : ink.bounds.getUnion({ x, y, 1, 1 });
        }
    return ink;
}

juce::Image panelText(const juce::String& text, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Image image(juce::Image::ARGB, 160, 48, true);
    juce::Graphics g(image);
    g.fillAll(background);
    drawPanelText(g, text, area, 14.0f);
    return image;
}

// Whether the ink in the last few columns reaches the upper half of the line: a capital H does,
// the dots of an ellipsis do not.
bool tallInkAtTheEnd(const juce::Image& image, const Ink& ink, juce::Colour background, juce::Colour text)
{
    for (int x = ink.bounds.getRight() - 3; x < ink.bounds.getRight(); ++x)
        for (int y = ink.bounds.getY(); y < ink.bounds.getCentreY(); ++y)
            if (tests::blendPosition(image.getPixelAt(x, y), background, text) > 0.5f)
                return true;
    return false;
}

// One line in the text role, left-aligned and centred in its rectangle; a text too long for it
// stays inside and ends in an ellipsis.
TEST_F(ThemedControlsTest, PanelTextIsOneLeftAlignedLineEndingInAnEllipsisWhenLong)
{
    for (const int mode : { appearanceDark, appearanceLight })
    {
        tests::useAppearance(mode);
        const juce::Colour background = role(palette::panel);
        const juce::Colour text = role(palette::text);
        const juce::Rectangle<int> area(20, 8, 90, 30);

        const juce::Image shortImage = panelText("HHH", area, background);
        const Ink shortInk = inkOf(shortImage, background, text);
        EXPECT_FALSE(shortInk.foreign);
        ASSERT_FALSE(shortInk.bounds.isEmpty());
        EXPECT_LE(std::abs(shortInk.bounds.getX() - area.getX()), 2);
        EXPECT_LE(std::abs(shortInk.bounds.getCentreY() - area.getCentreY()), 2);
        EXPECT_TRUE(tallInkAtTheEnd(shortImage, shortInk, background, text));

        const juce::Image longImage =
            panelText("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHH HHHHHHHHHH", area, background);
        const Ink longInk = inkOf(longImage, background, text);
        EXPECT_FALSE(longInk.foreign);
        EXPECT_TRUE(area.contains(longInk.bounds)) << longInk.bounds.toString();
        EXPECT_LE(longInk.bounds.getHeight(), 14); // one line
        EXPECT_GT(longInk.bounds.getRight(), area.getRight() - 20);
        EXPECT_FALSE(tallInkAtTheEnd(longImage, longInk, background, text));
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
