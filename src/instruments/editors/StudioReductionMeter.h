#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane
{

// The compressor's and the limiter's gain-reduction readout in the editor's header: a caption,
// the reduction in dB and a bar that is full at 24 dB. It only draws; the editor's status pass
// decides what it shows (a new reading shows at once, a lower one falls back 1.5 dB per pass).
class StudioReductionMeter final : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float fullScaleDb = 24.0f;

    StudioReductionMeter();

    [[nodiscard]] float getReductionDb() const noexcept { return reductionDb; }
    // Stores the shown reduction and its accessible description ("Gain reduction: 12.0 dB").
    void setReductionDb(float decibels);

    void paint(juce::Graphics& g) override;

private:
    float reductionDb = 0.0f;
};

} // namespace quillvane
