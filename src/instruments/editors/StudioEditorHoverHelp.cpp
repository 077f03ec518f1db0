// What StudioEditor tells a help display about the component under the mouse.

#include "instruments/editors/StudioEditor.h"
#include "instruments/editors/StudioEditorTexts.h"
#include "instruments/editors/StudioParameterControl.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// Bundles the three fields a help display shows; valueText stays empty unless given, as for the
// preset buttons.
HoverHelpText help(const juce::String& title, const juce::String& description,
                   const juce::String& valueText = {})
{
    HoverHelpText text;
    text.title = title;
    text.description = description;
    text.valueText = valueText;
    return text;
}

// Takes the title from the button's own caption and the description from its tooltip, so the help
// follows whatever text the button carries at the moment.
HoverHelpText buttonHelp(juce::TextButton& button, const juce::String& valueText = {})
{
    return help(button.getButtonText(), button.getTooltip(), valueText);
}

} // namespace

// Each widget is tested in a fixed order and the first that contains the hovered component wins;
// anything not matched falls through to the processor-wide text at the end.
HoverHelpText StudioEditor::hoverHelpFor(const juce::Component& hovered)
{
    const auto within = [&hovered](const juce::Component& widget)
    { return isHoveredWithin(hovered, widget); };

    // The linked input gain control lives in the same content component as the parameter controls,
    // so it is tested before the loop and gets its own title rather than the compressor
    // parameter's name.
    if (linkedInputGainControl != nullptr && within(*linkedInputGainControl))
    {
        juce::Slider& slider = linkedInputGainControl->getSlider();
        return help("Input gain (dB)", slider.getTooltip(),
                    slider.getTextFromValue(linkedInputGainControl->getParameter().get()));
    }
    if (within(inputGainSetup))
        return help("Limiter input gain", inputGainSetup.getAddButton().getTooltip(),
                    "Add a separate input boost");

    for (const auto& control : controls)
    {
        if (!within(*control))
            continue;
        const juce::AudioParameterFloat& parameter = control->getParameter();
        const juce::String id = parameter.getParameterID();
        const float value = parameter.get();
        juce::String valueText;
        if (control->hasChoices())
        {
            const juce::ComboBox& box = control->getChoiceBox();
            // A choice parameter holds an index as a float: 2.6 rounds to 3, and the clamp keeps
            // it within the box's items, so a box of three items shows item 2.
            const int index = std::clamp(static_cast<int>(std::lround(value)), 0, box.getNumItems() - 1);
            valueText = box.getItemText(index);
        }
        else
        {
            valueText = control->getSlider().getTextFromValue(value);
        }
        juce::String description = parameterHelpText(kind, id.toStdString());
        // The reason comes from the same check that greys the control, so the help and the control
        // agree on whether it is active.
        if (const juce::String reason = inactiveReasonFor(id.toStdString()); reason.isNotEmpty())
            description += " Currently inactive: " + reason + ". Its saved value is retained.";
        description += control->hasChoices() ? " Choose a named value."
                                             : " Drag to adjust; double-click resets; type an exact value.";
        // getName(100) asks for the parameter's name cut to at most 100 characters.
        return help(parameter.getName(100), description, valueText);
    }

    // With no master parameter the slider text is formatted from 0.
    if (within(outputSlider) || within(outputLabel))
        return help(
            "Instrument output",
            "Set the instrument's output gain to balance this sound with the mix. This is separate from the "
            "DAW track fader.",
            outputSlider.getTextFromValue(masterParameter != nullptr ? masterParameter->get() : 0.0));
    if (within(presetBox))
        return help("Factory presets", presetBox.getTooltip(), presetBox.getText());
    if (within(engineBox))
    {
        const auto character = parametersById.find("character");
        // The character parameter decides when present (above 0.5 means the studio engine);
        // otherwise the box's selected id 2 stands for it.
        const bool studio = character != parametersById.end() ? character->second->get() > 0.5f
                                                              : engineBox.getSelectedId() == 2;
        return help("Sound engine", engineBox.getTooltip(), studio ? "Studio engine" : "Classic engine");
    }
    if (within(previousPresetButton))
        return help("Previous preset", previousPresetButton.getTooltip());
    if (within(nextPresetButton))
        return help("Next preset", nextPresetButton.getTooltip());
    if (within(abButton))
        return buttonHelp(abButton, showingB ? "B active" : "A active");
    for (juce::TextButton* button : { &initializeButton, &savePresetButton, &loadPresetButton })
        if (within(*button))
            return buttonHelp(*button);
    for (int pad = 0; pad < studioPadCount; ++pad)
    {
        juce::TextButton& button = padButtons[static_cast<std::size_t>(pad)];
        if (!within(button))
            continue;
        // The pad's note counts up from firstPadNote, so pad 3 reports firstPadNote + 3.
        juce::String value = "MIDI " + juce::String(firstPadNote + pad);
        if (pad == selectedPad)
            value += juce::String(juce::CharPointer_UTF8(" \xc2\xb7 Selected"));
        return help(studioPadName(pad), button.getTooltip(), value);
    }
    for (juce::TextButton& button : sectionButtons)
        if (within(button))
            return buttonHelp(button, button.getToggleState() ? "Selected" : "");
    if (within(meter))
        return help("Gain reduction", meter.getTooltip(), decimalText(meter.getReductionDb(), 1) + " dB");
    if (within(helpLabel))
        return help("Parameter editing", helpLabel.getText());
    // With a linked input gain the status line has two parts, so its help explains the split
    // rather than the plain Modified wording.
    if (within(statusLabel))
        return help(
            "Preset status",
            linkedInputGainControl != nullptr
                ? "Input gain is saved with the project; limiter presets affect the limiter only."
                : "Modified indicates that the active settings differ from the loaded or saved reference. "
                  "Save your preset or project to keep those changes.",
            statusLabel.getText());
    if (within(viewport.getVerticalScrollBar()))
        return help("Parameter scroll",
                    "Scroll to reveal the remaining controls in this instrument or effect.", "Vertical view");
    // Reached when the mouse is over the editor's background or any widget not tested above.
    return help(
        instance.getName(),
        "Hover a parameter for its purpose and exact current value. Changes edit the sounding processor; "
        "save your project to retain the active sound.",
        "Stock processor editor");
}

} // namespace quillvane
