/*
 * Turns one float parameter into an editor card and carries user edits back to it. The constructor
 * builds a choice list when studioChoiceItems names the parameter's values, and otherwise a rotary
 * slider set up from the parameter's range. Both route edits through setValueFromEditor, which
 * calls setParameterFromEditor and then onChange. refresh copies the parameter into the widgets
 * with the updating flag raised, so their callbacks do not write the value back, and it does
 * nothing while the user drags or types. The dragging flag pairs the beginChangeGesture at drag
 * start with exactly one endChangeGesture, from drag end or from the destructor.
 */
#include "instruments/editors/StudioParameterControl.h"

#include "instruments/editors/EditorWidgets.h"
#include "instruments/editors/StudioEditorTexts.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// Shorthand for an opaque palette colour; every colour this file sets goes through it.
juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

// Appended to the slider's tooltip only; the choice list gets the help text alone.
constexpr const char* slidersHowTo = " Drag to adjust; double-click resets; type an exact value.";

} // namespace

juce::String studioControlName(const juce::AudioParameterFloat& parameter)
{
    const juce::String id = parameter.getParameterID();
    juce::String name = parameter.getName(100);
    // For pad parameters the display name is replaced by the id: an id such as "pad3.tune" keeps
    // "tune" after the first "." and reads "Tune".
    if (id.startsWith("pad"))
    {
        const juce::String key = id.fromFirstOccurrenceOf(".", false, false);
        name = key.substring(0, 1).toUpperCase() + key.substring(1);
    }
    // Only the first " (" counts, and everything from it to the end is dropped along with the
    // space. This applies to pad names too.
    if (const int unit = name.indexOf(" ("); unit >= 0)
        name = name.substring(0, unit);
    // The oscillator 2 renames compare against the name after the unit has been cut.
    if (name == "Oscillator 2 detune")
        return "Detune";
    if (name == "Oscillator 2 octave")
        return "Octave 2";
    return name;
}

juce::StringArray studioChoiceItems(std::string_view parameterId)
{
    // A string_view need not end in a terminator, so the String is built from its data and size.
    const juce::String id(parameterId.data(), parameterId.size());
    // Item order is the parameter's value order: "Saw" is plain value 1 and shows as item id 2.
    if (id == "wave1" || id == "wave2")
        return { "Sine", "Saw", "Pulse", "Triangle" };
    // Matched by suffix, so every engine or choke parameter shares one list whatever comes before
    // the suffix.
    if (id.endsWith(".engine"))
        return { "Kick", "Snare", "Clap", "Hat", "Tom", "Rim", "Percussion", "Cymbal" };
    if (id == "mode")
        return { "Low-pass", "High-pass", "Band-pass" };
    if (id == "division")
        return { "1 bar", "1/2", "1/4", "1/8", "1/16", "1/8 triplet", "1/8 dotted" };
    if (id == "mono")
        return { "Polyphonic", "Monophonic" };
    if (id == "sync")
        return { "Milliseconds", "Tempo sync" };
    if (id.endsWith(".choke"))
        return {
            "Off", "Group 1", "Group 2", "Group 3", "Group 4", "Group 5", "Group 6", "Group 7", "Group 8"
        };
    // An empty list makes the constructor build a slider instead, and hasChoices then reports
    // false.
    return {};
}

StudioParameterControl::StudioParameterControl(juce::AudioParameterFloat& parameterToEdit,
                                               const std::string& kind, std::function<void()> changed)
    : parameter(parameterToEdit)
    , onChange(std::move(changed))
{
    // The full name, unit included, stays the component and accessible name; only the visible
    // label uses the short form.
    const juce::String fullName = parameter.getName(100);
    const juce::String id = parameter.getParameterID();
    setName(fullName);
    slider.setName(fullName);
    choiceBox.setName(fullName);
    nameLabel.setName(fullName);
    // The id becomes part of the component id, for example "parameter.mode".
    setComponentID("parameter." + id);

    // The kind and id together select one help text, which is shared by tooltips and accessibility
    // descriptions.
    const juce::String help = parameterHelpText(kind, id.toStdString());
    nameLabel.setTooltip(help);
    groupLabel.setTooltip(help);
    setDescription(help);
    slider.setDescription(help);
    choiceBox.setDescription(help);

    groupLabel.setText(studioParameterGroup(kind, id.toStdString()), juce::dontSendNotification);
    groupLabel.setFont(juce::Font(9.0f, juce::Font::bold));
    groupLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(groupLabel);

    nameLabel.setText(studioControlName(parameter), juce::dontSendNotification);
    nameLabel.setFont(juce::Font(13.0f, juce::Font::bold));
    // A scale of 1 forbids squashing the name horizontally to make it fit.
    nameLabel.setMinimumHorizontalScale(1.0f);
    nameLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(nameLabel);

    reasonLabel.setFont(juce::Font(11.0f, juce::Font::plain));
    reasonLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(reasonLabel);
    // Colours are set once here; setInactiveReason and applyTextColours change them later.
    applyTextColours();

    const juce::NormalisableRange<float>& range = parameter.range;
    // Only one of the two widgets is ever added as a child; the other stays constructed but
    // unseen.
    if (const juce::StringArray items = studioChoiceItems(id.toStdString()); !items.isEmpty())
    {
        // Item ids start at 1 because a ComboBox reserves 0 for no selection. The handler
        // subtracts 1, so id 3 sets plain value 2.
        choiceBox.addItemList(items, 1);
        choiceBox.setTooltip(help);
        choiceBox.onChange = [this]
        {
            // shownChoice is told of every change, including those made while updating; only the
            // parameter write is gated.
            shownChoice.picked();
            if (!updating)
                setValueFromEditor(static_cast<float>(choiceBox.getSelectedId() - 1));
        };
        addAndMakeVisible(choiceBox);
    }
    else
    {
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 110, 28);
        // The slider works in plain units, stepped by the range's interval.
        slider.setRange(range.start, range.end, range.interval);
        // The default value is stored normalised, so it is converted back to a plain value for the
        // double-click reset. The cast reaches the base class's getDefaultValue.
        slider.setDoubleClickReturnValue(
            true, range.convertFrom0to1(
                      static_cast<const juce::AudioProcessorParameter&>(parameter).getDefaultValue()));
        // Wide ranges (frequencies, times) put their geometric middle at the knob's middle.
        if (range.start > 0.0f && range.end / range.start > 50.0f)
            slider.setSkewFactorFromMidPoint(std::sqrt(static_cast<double>(range.start) * range.end));
        // Displayed and typed text go through the parameter's own formatting and parsing. A typed
        // value then reaches setValueFromEditor through onValueChange, like any other edit.
        slider.textFromValueFunction = [this](double value) { return formatControlValue(parameter, value); };
        slider.valueFromTextFunction = [this](const juce::String& text)
        { return parseControlValue(parameter, text); };
        // The text functions were set after setRange, so the box is redrawn to use them now rather
        // than at the first change.
        slider.updateText();
        slider.setTooltip(help + slidersHowTo);
        // The gesture opens on press; setValueFromEditor then sees dragging and does not open
        // another.
        slider.onDragStart = [this]
        {
            dragging = true;
            parameter.beginChangeGesture();
        };
        slider.onDragEnd = [this] { endDrag(); };
        // Fires for drags, typed values and double-click resets alike; only a drag already holds a
        // gesture.
        slider.onValueChange = [this]
        {
            if (!updating)
                setValueFromEditor(static_cast<float>(slider.getValue()));
        };
        addAndMakeVisible(slider);
    }
    // Widgets start from the parameter's current value.
    refresh();
}

StudioParameterControl::~StudioParameterControl()
{
    // Destroyed mid-drag (the editor closed under the pointer): the gesture ends here, and the
    // slider's own end of the drag finds no handler to call into this half-destroyed control.
    endDrag();
    slider.onDragStart = nullptr;
    slider.onDragEnd = nullptr;
    slider.onValueChange = nullptr;
    choiceBox.onChange = nullptr;
}

void StudioParameterControl::endDrag()
{
    // Makes a second call a no-op, whether the release comes after the destructor or the other way
    // round, so there is one end per begin.
    if (!dragging)
        return;
    dragging = false;
    parameter.endChangeGesture();
}

void StudioParameterControl::refresh()
{
    // Skips while the user holds a widget, so a host update does not snap the knob or list away
    // mid-edit. The next refresh after release catches up.
    if (dragging || isBeingEdited(slider) || isBeingEdited(choiceBox))
        return;
    // Restores the previous flag value when the scope exits, even if a setter throws.
    const juce::ScopedValueSetter<bool> quiet(updating, true);
    const float plain = parameter.get();
    slider.setValue(plain, juce::dontSendNotification);
    if (hasChoices())
        shownChoice.show(static_cast<int>(std::lround(plain)) + 1);
}

bool setParameterFromEditor(juce::AudioParameterFloat& parameter, float plainValue, bool gestureHeld)
{
    // NaN would pass through std::clamp unchanged because every comparison with it is false, so it
    // is rejected first.
    if (std::isnan(plainValue))
        return false;
    const juce::NormalisableRange<float>& range = parameter.range;
    // For a range of 20 to 20000, 30000 clamps to 20000 and normalises to 1.
    const float normalised = range.convertTo0to1(std::clamp(plainValue, range.start, range.end));
    // Exact float comparison in normalised form; equal means no host call, and setValueFromEditor
    // then skips onChange.
    if (normalised == static_cast<const juce::AudioProcessorParameter&>(parameter).getValue())
        return false;
    // Begin, set and end bracket a one-off edit such as a list pick, a typed value or a reset.
    if (!gestureHeld)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    if (!gestureHeld)
        parameter.endChangeGesture();
    return true;
}

void StudioParameterControl::setValueFromEditor(float plainValue)
{
    // A drag already holds the gesture; every other edit brings its own.
    if (setParameterFromEditor(parameter, plainValue, dragging) && onChange)
        onChange();
}

void StudioParameterControl::setInactiveReason(const juce::String& reason)
{
    // The same reason again changes nothing and avoids a relayout.
    if (reason == inactiveReason)
        return;
    inactiveReason = reason;
    const bool active = reason.isEmpty();
    slider.setEnabled(active);
    choiceBox.setEnabled(active);
    nameLabel.setColour(juce::Label::textColourId, role(active ? palette::text : palette::disabledText));
    reasonLabel.setText(reason, juce::dontSendNotification);
    // Called directly because the slider's top depends on whether a reason is shown.
    resized();
}

void StudioParameterControl::applyTextColours()
{
    // Reads the current reason, so a palette change keeps an inactive name grey.
    nameLabel.setColour(juce::Label::textColourId,
                        role(inactiveReason.isEmpty() ? palette::text : palette::disabledText));
    reasonLabel.setColour(juce::Label::textColourId, role(palette::secondaryText));
    groupLabel.setColour(juce::Label::textColourId, role(palette::secondaryText));
}

void StudioParameterControl::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> card = controlCardArea(*this);
    paintControlPanel(g, card);
    // Passing true counts focus held by any child, such as the slider's text box or the list.
    if (hasKeyboardFocus(true))
    {
        g.setColour(role(palette::focus));
        // The outline is drawn half a pixel inside the card's edge.
        g.drawRoundedRectangle(card.reduced(0.5f), 10.0f, 1.5f);
    }
}

void StudioParameterControl::focusOfChildComponentChanged(FocusChangeType)
{
    // Repaints the whole card so the outline appears or vanishes as focus moves among its
    // children.
    repaint();
}

void StudioParameterControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Fixed rows. On a 200-high card an active knob starts at 47 and is 143 tall; an inactive one
    // starts at 70 and is 120 tall, below the reason row at 48 to 72.
    groupLabel.setBounds(8, 8, w - 16, 14);
    nameLabel.setBounds(8, 23, w - 16, 26);
    reasonLabel.setBounds(8, 48, w - 16, 24);
    if (hasChoices())
    {
        // The list sits at a fixed height below the reason row, whether or not a reason is shown.
        choiceBox.setBounds(12, 79, w - 24, 30);
    }
    else
    {
        // An inactive parameter's knob makes room for the reason line.
        const int top = inactiveReason.isEmpty() ? 47 : 70;
        slider.setBounds(10, top, w - 20, h - top - 10);
    }
}

} // namespace quillvane
