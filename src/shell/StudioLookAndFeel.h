#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane
{

// The program's look-and-feel: JUCE's V4 with its colour ids filled from the palette and flat,
// rounded buttons, text editors, combo boxes, labels and sliders. It keeps no state of its own
// beyond JUCE's colour table: every drawing decision reads the palette at paint time, so an
// appearance change shows at the next repaint; the colour ids follow at the next applyPalette,
// which owners call after construction and whenever the appearance generation moves.
//
// A button whose "quillvane.selected" property is true is drawn as selected even while its toggle
// state is off.
class StudioLookAndFeel : public juce::LookAndFeel_V4
{
public:
    StudioLookAndFeel() = default;

    // Sets JUCE's colour ids of windows, labels, combo boxes, popup menus, buttons, sliders, text
    // editors, scroll bars and tooltips from the current palette (made opaque). Any look-and-feel
    // can be coloured this way.
    static void applyPalette(juce::LookAndFeel& lookAndFeel);

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground(juce::Graphics& g, int width, int height,
                                  juce::TextEditor& editor) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;

    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont(juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

} // namespace quillvane
