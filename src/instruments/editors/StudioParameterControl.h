#pragma once

#include "instruments/editors/EditorWidgets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace quillvane
{

// One parameter of a built-in instrument or stock effect as a card of the editor's grid: a group
// caption, the parameter's short name, a line saying why it is inactive, and either a rotary knob
// with a box for typing exact values or, for stepped parameters with named values, a list.
//
// Every value the user sets reaches the parameter with host notification inside a change
// gesture: a knob drag holds one gesture from press to release, any other edit brings its own.
// A control destroyed in the middle of a drag ends that gesture first, so the host never waits
// for an end that would not come. A value equal to the current one notifies nothing.
//
// Lives between two rebuilds of its editor; message thread only. The parameter must outlive it.
class StudioParameterControl final : public juce::Component
{
public:
    StudioParameterControl(juce::AudioParameterFloat& parameter, const std::string& kind,
                           std::function<void()> onChange);
    ~StudioParameterControl() override;

    StudioParameterControl(const StudioParameterControl&) = delete;
    StudioParameterControl& operator=(const StudioParameterControl&) = delete;

    // Shows the parameter's current value, unless the user is dragging or typing.
    void refresh();
    // Sets the parameter to a plain value (clamped to its range), then calls onChange; nothing
    // when the value is already current.
    void setValueFromEditor(float plainValue);
    // Greys the name and disables the knob or list while `reason` is not empty, and shows it.
    void setInactiveReason(const juce::String& reason);

    // Text colours from the current palette (after an appearance change).
    void applyTextColours();

    [[nodiscard]] juce::AudioParameterFloat& getParameter() const noexcept { return parameter; }
    [[nodiscard]] const juce::String& getInactiveReason() const noexcept { return inactiveReason; }
    [[nodiscard]] bool hasChoices() const noexcept { return choiceBox.getNumItems() > 0; }
    [[nodiscard]] bool isDragging() const noexcept { return dragging; }

    [[nodiscard]] juce::Slider& getSlider() noexcept { return slider; }
    [[nodiscard]] const juce::Slider& getSlider() const noexcept { return slider; }
    [[nodiscard]] juce::ComboBox& getChoiceBox() noexcept { return choiceBox; }
    [[nodiscard]] const juce::ComboBox& getChoiceBox() const noexcept { return choiceBox; }
    [[nodiscard]] juce::Label& getNameLabel() noexcept { return nameLabel; }
    [[nodiscard]] juce::Label& getReasonLabel() noexcept { return reasonLabel; }
    [[nodiscard]] juce::Label& getGroupLabel() noexcept { return groupLabel; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    // The focus outline follows the keyboard focus of the knob's box or the list.
    void focusOfChildComponentChanged(FocusChangeType cause) override;

private:
    void endDrag();

    juce::AudioParameterFloat& parameter;
    juce::Label nameLabel;
    juce::Label reasonLabel;
    juce::Label groupLabel;
    juce::Slider slider;
    juce::ComboBox choiceBox;
    FollowedChoice shownChoice { choiceBox };
    juce::String inactiveReason;
    // The widgets are being set from the parameter: their callbacks do nothing meanwhile.
    bool updating = false;
    // A knob drag is in progress and holds the parameter's change gesture.
    bool dragging = false;
    std::function<void()> onChange;
};

// Sets a parameter to a plain value the user chose (clamped to its range; a value that is not a
// number is ignored) with host notification, inside a change gesture of its own unless
// `gestureHeld` says a drag already holds one. Returns false, having notified nothing, when the
// value is already current.
bool setParameterFromEditor(juce::AudioParameterFloat& parameter, float plainValue, bool gestureHeld);

// The control's short name: a pad parameter's id after its first "." with a capital first
// letter, without a unit in parentheses ("Cutoff (Hz)" reads Cutoff), oscillator 2's detune and
// octave as Detune and Octave 2.
[[nodiscard]] juce::String studioControlName(const juce::AudioParameterFloat& parameter);

// The named values of a stepped parameter (wave shapes, drum models, filter modes, divisions,
// mono, sync, choke groups); empty for every other parameter. Value k is item k + 1.
[[nodiscard]] juce::StringArray studioChoiceItems(std::string_view parameterId);

} // namespace quillvane
