/*
 * Tests how the theme pass turns palette roles into JUCE component colours. applyThemeProperties
 * walks a panel and reads per-component properties: "quillvane.colour.<colour id>" holds a palette
 * role number, and "quillvane.placeholder" sets a placeholder on text editors. applyThemeColours
 * gives value boxes and text editors their field colours directly. A colour is fixed when a pass
 * runs, so a change of appearance shows only after the next pass; expected colours are read from
 * the palette of the appearance current at the check.
 */
#include "shell/ThemeColours.h"

#include "ThemeTesting.h"
#include "shell/Appearance.h"
#include "shell/DesktopTheme.h"
#include "shell/Palette.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
using tests::rgb;

// Spelt out as a literal so the property keys below can be checked against the number; the
// static_assert keeps it equal to the JUCE id.
constexpr int labelTextColourId = 16777857; // juce::Label::textColourId
static_assert(labelTextColourId == juce::Label::textColourId);

// The palette value of a role in the current appearance, with tests::rgb setting the alpha byte to
// 0xFF so it compares equal to an opaque component colour.
juce::Colour role(int paletteRole)
{
    return rgb(paletteColour(paletteRole));
}

class ThemeColoursTest : public tests::JuceComponentTest
{
protected:
    // The appearance is process-wide state that other tests change, so each test here starts from
    // light.
    void SetUp() override { tests::useAppearance(appearanceLight); }
};

// A label that asks for the text role follows each switch of the appearance on the next call;
// roles outside the palette and names without a number ask for nothing.
TEST_F(ThemeColoursTest, PropertiesTurnIntoPaletteColoursOnEveryCall)
{
    juce::Component panel;
    juce::Label label;
    panel.addAndMakeVisible(label);
    // 5 is the number setThemedColour records for palette::text, so this label asks for the text
    // role as its text colour.
    label.getProperties().set("quillvane.colour.16777857", 5);
    const juce::Colour untouched = juce::Colours::orange;
    const int otherIds[] = { juce::Label::backgroundColourId, juce::Label::outlineColourId,
                             juce::Label::textWhenEditingColourId };
    for (const int id : otherIds)
        label.setColour(id, untouched);
    // The other three ids get values that must be ignored: 26 as a role outside the palette, -1 as
    // a negative role, and the string "5" instead of a number; each must keep the orange set
    // above.
    label.getProperties().set("quillvane.colour." + juce::String(otherIds[0]), 26);
    label.getProperties().set("quillvane.colour." + juce::String(otherIds[1]), -1);
    label.getProperties().set("quillvane.colour." + juce::String(otherIds[2]), "5");
    label.getProperties().set("quillvane.colour.", 5);
    label.getProperties().set("quillvane.colour.12x", 5);

    applyThemeProperties(panel);
    const juce::Colour lightText = role(palette::text);
    EXPECT_EQ(label.findColour(labelTextColourId), lightText);
    tests::useAppearance(appearanceDark);
    // Guards the next check: if dark and light text were the same, an unchanged colour would prove
    // nothing.
    ASSERT_NE(role(palette::text), lightText);
    // Still the light colour, because switching the appearance does not re-run the pass.
    EXPECT_EQ(label.findColour(labelTextColourId), lightText);
    applyThemeProperties(panel);
    EXPECT_EQ(label.findColour(labelTextColourId), role(palette::text));
    // Pins the literal dark and light text values, so a palette edit fails here as well as showing
    // on screen.
    EXPECT_EQ(label.findColour(labelTextColourId), juce::Colour(0xFFF4F0E8));
    EXPECT_EQ(lightText, juce::Colour(0xFF24262A));
    for (const int id : otherIds)
        EXPECT_EQ(label.findColour(id), untouched) << id;
}

TEST_F(ThemeColoursTest, PlaceholderAppliesOnlyToTextEditors)
{
    juce::Component panel;
    juce::TextEditor editor;
    juce::Label label;
    panel.addAndMakeVisible(editor);
    panel.addAndMakeVisible(label);
    editor.getProperties().set("quillvane.placeholder", "Mixed - keep each value");
    // The label carries the same property but must keep its own text, so the placeholder is
    // applied only where the component is a TextEditor.
    label.getProperties().set("quillvane.placeholder", "Not a text editor");
    label.setText("kept", juce::dontSendNotification);

    applyThemeProperties(panel);
    EXPECT_EQ(editor.getTextToShowWhenEmpty(), "Mixed - keep each value");
    EXPECT_EQ(label.getText(), "kept");
}

// A slider's value box gets the field background and outline, a combo box's text a transparent
// one; both hand the field colours to the text editor they open for typing.
TEST_F(ThemeColoursTest, ValueBoxesOfSlidersAndComboBoxesGetFieldColours)
{
    juce::Component panel;
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    juce::ComboBox box;
    juce::Label loose;
    panel.addAndMakeVisible(slider);
    panel.addAndMakeVisible(box);
    panel.addAndMakeVisible(loose);
    loose.setColour(juce::Label::textColourId, juce::Colours::orange);

    // The loose label has its own orange text, and the pass must leave it alone while theming the
    // labels inside the slider and the combo box.
    applyThemeColours(panel);
    juce::Label* sliderBox = nullptr;
    juce::Label* boxText = nullptr;
    // The slider's text box and the combo box's text are Label children; the loop keeps the last
    // Label found.
    for (juce::Component* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            sliderBox = label;
    for (juce::Component* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            boxText = label;
    ASSERT_NE(sliderBox, nullptr);
    ASSERT_NE(boxText, nullptr);

    EXPECT_EQ(sliderBox->findColour(juce::Label::textColourId), role(palette::text));
    EXPECT_EQ(sliderBox->findColour(juce::Label::backgroundColourId), role(palette::controlSurface));
    EXPECT_EQ(sliderBox->findColour(juce::Label::outlineColourId), role(palette::outline));
    EXPECT_EQ(boxText->findColour(juce::Label::textColourId), role(palette::text));
    EXPECT_EQ(boxText->findColour(juce::Label::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ(boxText->findColour(juce::Label::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ(loose.findColour(juce::Label::textColourId), juce::Colours::orange);
    // The light field colours themselves, as a reviewer reads them off the screen.
    EXPECT_EQ(sliderBox->findColour(juce::Label::backgroundColourId), juce::Colour(0xFFFFFDF8));
    EXPECT_EQ(sliderBox->findColour(juce::Label::outlineColourId), juce::Colour(0xFF79736B));

    // What the slider's in-place editor is made with.
    sliderBox->setEditable(true);
    sliderBox->showEditor();
    juce::TextEditor* typing = sliderBox->getCurrentTextEditor();
    ASSERT_NE(typing, nullptr);
    EXPECT_EQ(typing->findColour(juce::TextEditor::textColourId), role(palette::text));
    EXPECT_EQ(typing->findColour(juce::TextEditor::backgroundColourId), role(palette::controlSurface));
    EXPECT_EQ(typing->findColour(juce::TextEditor::highlightColourId), role(palette::selection));
    sliderBox->hideEditor(true);
}

// Text already in an editor is re-coloured, not only text typed later.
TEST_F(ThemeColoursTest, TextEditorsAndTheirExistingTextTakeThePalette)
{
    juce::TextEditor editor;
    editor.setSize(200, 40);
    editor.setFont(juce::Font(24.0f, juce::Font::bold));
    editor.setColour(juce::TextEditor::textColourId, juce::Colours::red);
    editor.setText("WWWW WWWW", false);
    const juce::Colour backdrop = juce::Colours::black;
    // Precondition: over 20 pixels within 8 per channel of red, proving the text is really drawn
    // red before theming.
    ASSERT_GT(tests::countPixels(tests::paintOver(editor, backdrop), editor.getLocalBounds(),
                                 juce::Colours::red, 8),
              20);

    applyThemeColours(editor);
    EXPECT_EQ(editor.findColour(juce::TextEditor::outlineColourId), role(palette::outline));
    EXPECT_EQ(editor.findColour(juce::TextEditor::highlightedTextColourId), role(palette::text));
    const juce::Image image = tests::paintOver(editor, backdrop);
    // After the pass no red pixel is left and over 20 match the text role, so text already in the
    // editor was recoloured, not only the colour for new text.
    EXPECT_EQ(tests::countPixels(image, editor.getLocalBounds(), juce::Colours::red, 8), 0);
    EXPECT_GT(tests::countPixels(image, editor.getLocalBounds(), role(palette::text), 8), 20);
}

TEST_F(ThemeColoursTest, PanelPaletteFollowsTheAppearance)
{
    desktop::DesktopTheme theme;
    EXPECT_EQ(theme.findColour(juce::ListBox::backgroundColourId), role(palette::windowBackground));
    // Dark with increased contrast; the theme picks up the new colours only when applyPanelPalette
    // is run on it.
    tests::useAppearance(appearanceDark, true);
    desktop::DesktopTheme::applyPanelPalette(theme);
    EXPECT_EQ(theme.findColour(juce::ListBox::backgroundColourId), role(palette::windowBackground));
    EXPECT_EQ(theme.findColour(juce::AlertWindow::backgroundColourId), role(palette::panel));
    EXPECT_EQ(theme.findColour(juce::AlertWindow::textColourId), role(palette::text));
    EXPECT_EQ(theme.findColour(juce::TextButton::buttonOnColourId), role(palette::accent));
    EXPECT_EQ(theme.findColour(juce::Label::outlineColourId), juce::Colours::transparentBlack);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
