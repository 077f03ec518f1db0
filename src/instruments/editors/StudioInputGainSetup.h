#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane
{

// The first cell of a limiter's parameter grid while the limiter has no linked input gain but
// its window can add one: a card that offers "Add input gain". The editor decides what the
// button does; the card only lays itself out and draws.
class StudioInputGainSetup final : public juce::Component
{
public:
    StudioInputGainSetup();

    [[nodiscard]] juce::Label& getTitleLabel() noexcept { return titleLabel; }
    [[nodiscard]] juce::Label& getBodyLabel() noexcept { return bodyLabel; }
    [[nodiscard]] juce::TextButton& getAddButton() noexcept { return addButton; }

    // Title in text, body in secondary text, from the current palette.
    void applyTextColours();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label titleLabel;
    juce::Label bodyLabel;
    juce::TextButton addButton;
};

} // namespace quillvane
