#pragma once

#include "shell/StudioLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

// What one paint of a button uses: its fill and text colours, whether it is drawn filled with the
// accent (or its "quillvane.onRole" role), and whether it has no resting background.
struct ButtonColours
{
    juce::Colour fill;
    juce::Colour text;
    bool active = false;
    bool flat = false;
};

// The look-and-feel of the desktop: the Workspace, its panels, dialogs and popup menus. On top of
// StudioLookAndFeel it colours lists and alert windows, makes fonts grow with their control, uses
// a 10-pixel scroll bar, and draws a richer button: selected, primary, flat, joined to its
// neighbours, tinted with any palette role, with a small vector icon, as a transport glyph or as
// the scissors tool. Components ask for these through the properties of shell/ThemeProperties.h,
// their names and their texts. All colours are read from the palette at paint time.
class DesktopTheme : public StudioLookAndFeel
{
public:
    DesktopTheme();

    // Colours the theme from the current palette again: the look-and-feel's colour ids, then
    // lists on the window background, alert windows on the panel, and labels without outline.
    // The constructor runs it; owners run it again when the appearance generation moves.
    static void applyPanelPalette(DesktopTheme& theme);

    int getDefaultScrollbarWidth() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;

    juce::Font getLabelFont(juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;

    // A disabled, toggled-on button whose "quillvane.recordArmIndicator" is true: it shows a
    // track's armed state without being clickable.
    [[nodiscard]] static bool isRecordArmIndicator(const juce::Button& button);
    [[nodiscard]] static ButtonColours buttonColours(const juce::Button& button, juce::Colour base,
                                                     bool highlighted, bool down);
    static void drawButtonBody(juce::Graphics& g, const juce::Button& button, const ButtonColours& colours);
    // "play", "pause", "record", "undo" or "redo", centred in the area; other names draw nothing.
    static void drawButtonIcon(juce::Graphics& g, const juce::String& icon, juce::Rectangle<float> area,
                               juce::Colour colour);
    // Role 4, at 42 % opacity unless increased contrast is on.
    [[nodiscard]] static juce::Colour subtleOutlineColour();
    // The font size of a control: 11 below 21 pixels of height, 12 below 27, else 13.
    [[nodiscard]] static float sizeStep(int height) noexcept;
};

} // namespace quillvane::desktop
