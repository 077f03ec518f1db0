/*
 * Builds the input-gain card that starts hidden. The constructor fills two centred labels and a
 * button and gives the card and button component ids. It leaves the button's action to whoever
 * reaches it through getAddButton. Painting draws the shared control panel behind the children,
 * and resized places them at fixed offsets from the top.
 */
#include "instruments/editors/StudioInputGainSetup.h"

#include "instruments/editors/EditorWidgets.h"
#include "shell/PaletteColours.h"

namespace quillvane
{

StudioInputGainSetup::StudioInputGainSetup()
{
    setComponentID("input-gain-setup");
    titleLabel.setText("INPUT GAIN", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(11.0f, juce::Font::bold));
    titleLabel.setJustificationType(juce::Justification::centred);
    bodyLabel.setText("Boost into the limiter\n0 to +24 dB", juce::dontSendNotification);
    bodyLabel.setFont(juce::Font(12.0f, juce::Font::plain));
    bodyLabel.setJustificationType(juce::Justification::centred);
    addButton.setButtonText("Add input gain");
    addButton.setName("Add limiter input gain");
    addButton.setComponentID("add-input-gain");
    addButton.setTooltip(
        "Add a visible Limiter input gain insert before this limiter. Its unity-ratio stock "
        "compressor preserves playback on older Windows and Mac versions. Uses one insert slot.");
    addAndMakeVisible(titleLabel);
    addAndMakeVisible(bodyLabel);
    addAndMakeVisible(addButton);
    applyTextColours();
    // Stays hidden until the owning editor shows it; nothing in this class makes it visible.
    setVisible(false);
}

void StudioInputGainSetup::applyTextColours()
{
    titleLabel.setColour(juce::Label::textColourId, opaquePaletteColour(palette::text));
    bodyLabel.setColour(juce::Label::textColourId, opaquePaletteColour(palette::secondaryText));
}

void StudioInputGainSetup::paint(juce::Graphics& g)
{
    paintControlPanel(g, controlCardArea(*this));
}

void StudioInputGainSetup::resized()
{
    const int w = getWidth();
    // The button is inset 4 pixels more on each side than the labels: on a 160-wide card the
    // labels span 144 pixels from x 8 and the button spans 136 from x 12.
    titleLabel.setBounds(8, 12, w - 16, 24);
    bodyLabel.setBounds(8, 43, w - 16, 45);
    addButton.setBounds(12, 108, w - 24, 30);
}

} // namespace quillvane
