// The parts of StudioEditor that compare, store and restore whole parameter states (factory
// presets, Initialize, A/B, preset files), the status pass with the gain-reduction meter, and a
// limiter's linked input gain.

#include "instruments/FactoryPresets.h"
#include "instruments/editors/EditorWidgets.h"
#include "instruments/editors/PresetFiles.h"
#include "instruments/editors/StudioEditor.h"
#include "instruments/editors/StudioEditorTexts.h"
#include "instruments/editors/StudioParameterControl.h"
#include "shell/AsyncDialogs.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// The meter drops by at most this many dB per status pass, so a reading that falls away decays
// over several passes instead of at once.
constexpr float meterFallPerPass = 1.5f;
// Readings are clamped to 0 to 96 dB before they reach the meter.
constexpr float largestReading = 96.0f;
// Shown as the linked input gain control's inactive reason whenever the insert is not at unity
// ratio and full mix.
constexpr const char* restoreUnity = "Restore Ratio 1:1 / Mix 100%";
constexpr const char* linkedStatusNote =
    "Input gain is saved with the project; limiter presets affect the limiter only.";

juce::File documentsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

// The last float parameter of the processor with this id, or null.
juce::AudioParameterFloat* floatParameter(juce::AudioProcessor& processor, const juce::String& id)
{
    // Keeps scanning after a match, so with duplicate ids the last float parameter wins, as in
    // parametersById.
    juce::AudioParameterFloat* found = nullptr;
    for (juce::AudioProcessorParameter* parameter : processor.getParameters())
        if (auto* candidate = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            if (candidate->getParameterID() == id)
                found = candidate;
    return found;
}

} // namespace

void StudioEditor::setUpPresetRow()
{
    presetBox.setName("Factory presets");
    presetBox.setTooltip("Load a factory preset for this instrument or effect. Loading changes the current "
                         "sound immediately.");
    presetBox.setTextWhenNothingSelected("Factory presets / current saved state");
    previousPresetButton.setName("Previous factory preset");
    previousPresetButton.setTooltip("Load the previous factory preset for this instrument or effect.");
    nextPresetButton.setName("Next factory preset");
    nextPresetButton.setTooltip("Load the next factory preset for this instrument or effect.");
    initializeButton.setTooltip(
        "Reset every parameter to this processor's initial values. Save a preset first if "
        "you want to keep the current sound.");
    savePresetButton.setTooltip("Save the active parameter state to a .plvpreset file. A/B comparison states "
                                "remain available only while this editor is open.");
    loadPresetButton.setTooltip(
        "Load a .plvpreset file for this processor. It replaces the active parameter state.");
    abButton.setTooltip(
        "First switch copies A to B. Edit either state, then switch to compare. Both states stay "
        "available while this editor is open.");

    // Item ids are index + 1 because a ComboBox treats id 0 as nothing selected;
    // loadSelectedFactoryPreset subtracts the 1 again.
    for (const FactoryPreset& preset : factoryPresetCatalog())
    {
        if (preset.kind != kind)
            continue;
        factoryPresetIds.push_back(preset.id);
        presetBox.addItem(preset.name, static_cast<int>(factoryPresetIds.size()));
    }

    presetBox.onChange = [this] { loadSelectedFactoryPreset(); };
    // Both select asynchronously, so the load runs afterwards through the box's own handler; the
    // preset already selected is not loaded again.
    previousPresetButton.onClick = [this]
    { presetBox.setSelectedId(std::max(presetBox.getSelectedId() - 1, 1), juce::sendNotificationAsync); };
    nextPresetButton.onClick = [this]
    {
        presetBox.setSelectedId(std::min(presetBox.getSelectedId() + 1, presetBox.getNumItems()),
                                juce::sendNotificationAsync);
    };
    abButton.onClick = [this] { switchABState(); };
    initializeButton.onClick = [this] { initialiseParameters(); };
    savePresetButton.onClick = [this] { savePresetFile(); };
    loadPresetButton.onClick = [this] { loadPresetFile(); };
}

// Covers every parameter, not only floats, in the processor's order and in normalised 0 to 1 form;
// the A/B snapshots and referenceValues use this shape, and applyNormalisedValues and the Modified
// check rely on it.
StudioEditor::Values StudioEditor::captureNormalisedValues() const
{
    const juce::Array<juce::AudioProcessorParameter*>& parameters = instance.getParameters();
    Values values;
    values.reserve(static_cast<std::size_t>(parameters.size()));
    for (const juce::AudioProcessorParameter* parameter : parameters)
        values.push_back(parameter->getValue());
    return values;
}

void StudioEditor::applyNormalisedValues(const Values& values)
{
    const juce::Array<juce::AudioProcessorParameter*>& parameters = instance.getParameters();
    // A vector of another length belongs to no known parameter layout, so nothing is written and
    // no status pass runs.
    if (values.size() != static_cast<std::size_t>(parameters.size()))
        return;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        juce::AudioProcessorParameter& parameter = *parameters[static_cast<int>(i)];
        // Written so that a value that is not a number always counts as a change.
        if (parameter.getValue() == values[i])
            continue;
        // Each changed parameter gets its own begin/set/end gesture, so the host sees one balanced
        // gesture per parameter and unchanged ones send nothing.
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost(values[i]);
        parameter.endChangeGesture();
    }
    refreshStatus();
}

void StudioEditor::loadSelectedFactoryPreset()
{
    const int index = presetBox.getSelectedId() - 1;
    if (index < 0 || index >= static_cast<int>(factoryPresetIds.size()))
        return;
    // The preset lists plain values by parameter id; convertTo0to1 maps them into the normalised
    // form, so for a linear 0 to 24 range a value of 12 becomes 0.5.
    const ParameterValues values = factoryPresetValues(factoryPresetIds[static_cast<std::size_t>(index)]);

    // Every parameter the preset does not name returns to its default, so nothing of the
    // previous sound stays behind.
    Values target;
    for (const juce::AudioProcessorParameter* parameter : instance.getParameters())
    {
        float value = parameter->getDefaultValue();
        if (const auto* floatParameter = dynamic_cast<const juce::AudioParameterFloat*>(parameter))
            if (const auto found = values.find(floatParameter->getParameterID().toStdString());
                found != values.end())
                value = floatParameter->convertTo0to1(found->second);
        target.push_back(value);
    }
    applyNormalisedValues(target);
    // Taken from the processor after the write, so the status pass compares against the values the
    // parameters actually hold and reads unchanged straight after a load.
    referenceValues = captureNormalisedValues();
    refreshStatus();
}

// referenceValues is left alone, so after Initialize the status reads Modified unless the defaults
// happen to equal the last loaded or saved state.
void StudioEditor::initialiseParameters()
{
    Values defaults;
    for (const juce::AudioProcessorParameter* parameter : instance.getParameters())
        defaults.push_back(parameter->getDefaultValue());
    applyNormalisedValues(defaults);
    // Cleared without notification so that deselecting the box does not trigger a preset load.
    presetBox.setSelectedId(0, juce::dontSendNotification);
}

// Leaving a side stores its live values in that side's snapshot before the other side is applied.
// On the first switch B is empty and becomes a copy of A, so nothing audible changes until one
// side is edited.
void StudioEditor::switchABState()
{
    if (showingB)
    {
        snapshotB = captureNormalisedValues();
        applyNormalisedValues(snapshotA);
    }
    else
    {
        snapshotA = captureNormalisedValues();
        if (snapshotB.empty())
            snapshotB = snapshotA;
        applyNormalisedValues(snapshotB);
    }
    showingB = !showingB;
    abButton.setButtonText(showingB ? "A / B: B" : "A / B: A");
}

// Takes a member function pointer so save and load share one dialog path; the SafePointer turns
// null once the editor is deleted, and the answer is then dropped.
void StudioEditor::openPresetDialog(const FileDialogRequest& request,
                                    void (StudioEditor::*chosen)(const juce::File&))
{
    // The answer comes from the message loop later; by then the editor may be gone.
    chooser = asyncDialogs().chooseFile(
        request,
        [editor = juce::Component::SafePointer<StudioEditor>(this), chosen](const juce::File& file)
        {
            if (editor != nullptr)
                (editor.getComponent()->*chosen)(file);
        });
}

void StudioEditor::savePresetFile()
{
    openPresetDialog({ "Save Quillvane preset",
                       documentsFolder().getChildFile(juce::String(kind) + ".plvpreset"), "*.plvpreset",
                       true },
                     &StudioEditor::presetFileChosenForSaving);
}

void StudioEditor::presetFileChosenForSaving(const juce::File& file)
{
    // A default-constructed File is how a cancelled dialog arrives here; nothing is written.
    if (file == juce::File())
        return;
    juce::MemoryBlock state;
    // Saves the processor's full state blob, not the normalised values the editor compares.
    instance.getStateInformation(state);
    try
    {
        writePresetFile(file, state);
    }
    catch (const std::exception&)
    {
        asyncDialogs().showWarning("Preset not saved", "The file could not be written.", this);
        return;
    }
    // Only after a successful write does the saved state become the reference, so a failed save
    // leaves the Modified indication as it was.
    referenceValues = captureNormalisedValues();
    refreshStatus();
}

void StudioEditor::loadPresetFile()
{
    openPresetDialog({ "Load Quillvane preset", documentsFolder(), "*.plvpreset", false },
                     &StudioEditor::presetFileChosenForLoading);
}

void StudioEditor::presetFileChosenForLoading(const juce::File& file)
{
    if (file == juce::File())
        return;
    try
    {
        const juce::MemoryBlock bytes = readPresetFile(file);
        // A preset file is a whole state, loaded as a host loads one: no change gestures.
        instance.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    }
    catch (const std::exception& failure)
    {
        // The exception's own text is shown, decoded as UTF-8.
        asyncDialogs().showWarning("Preset not loaded", juce::String::fromUTF8(failure.what()), this);
        return;
    }
    referenceValues = captureNormalisedValues();
    // The loaded state is no factory preset, so the box is cleared without triggering a load.
    presetBox.setSelectedId(0, juce::dontSendNotification);
    refreshStatus();
}

// The controls go first so their values and inactive reasons are current; the Modified check comes
// last, after every widget has followed the processor.
void StudioEditor::refreshStatus()
{
    for (const auto& control : controls)
    {
        control->refresh();
        control->setInactiveReason(inactiveReasonFor(control->getParameter().getParameterID().toStdString()));
    }
    if (linkedInputGainControl != nullptr)
    {
        linkedInputGainControl->refresh();
        linkedInputGainControl->setInactiveReason(linkedInputGainReason());
    }

    // Skipped while the user drags or types in the output slider, so the pass does not overwrite a
    // value still being entered.
    if (masterParameter != nullptr && !outputDragging && !isBeingEdited(outputSlider))
    {
        outputSlider.setValue(masterParameter->get(), juce::dontSendNotification);
        outputSlider.updateText();
    }

    {
        // engineBoxUpdating is true exactly while the box is made to follow the character
        // parameter, and ScopedValueSetter puts it back when the block ends; a character of 0.7
        // shows id 2, 0.3 shows id 1.
        const juce::ScopedValueSetter<bool> updating(engineBoxUpdating, true);
        if (const auto character = parametersById.find("character"); character != parametersById.end())
            shownEngine.show(character->second->get() > 0.5f ? 2 : 1);
    }

    if (gainReductionSource)
        takeGainReductionReading();

    // A plain vector comparison: while referenceValues is still empty and the processor has
    // parameters, the sizes differ and the status reads Modified.
    const bool unchanged = captureNormalisedValues() == referenceValues;
    juce::String status = unchanged ? "Current preset / saved state"
                                    : "Modified - save a preset or your project to retain changes";
    if (linkedInputGainControl != nullptr)
    {
        const juce::AudioParameterFloat& gain = linkedInputGainControl->getParameter();
        status = juce::String("Limiter preset: ") + (unchanged ? "unchanged" : "modified") +
                 " | Input gain: " + linkedInputGainControl->getSlider().getTextFromValue(gain.get()) + "\n" +
                 linkedStatusNote;
    }
    statusLabel.setText(status, juce::dontSendNotification);
    statusLabel.setTooltip(status);
}

// Holds peaks and falls linearly. From 10 dB shown, a reading of 2 gives max(8.5, 2) = 8.5, a
// reading of 12 jumps straight to 12, and a NaN or infinite reading counts as 0.
void StudioEditor::takeGainReductionReading()
{
    const float reading = gainReductionSource();
    const float taken = std::isfinite(reading) ? std::clamp(reading, 0.0f, largestReading) : 0.0f;
    const float shown = meter.getReductionDb();
    const float next = std::max(std::max(shown - meterFallPerPass, 0.0f), taken);
    // Changes under 0.01 dB are dropped so a steady meter is not repainted on every pass.
    if (std::abs(next - shown) < 0.01f)
        return;
    meter.setReductionDb(next);
    meter.repaint();
}

// Returns empty only when the insert is at ratio 1 and mix 1, and its makeup parameter has the 0
// to 24 range and is the very parameter the control edits; any other case gives restoreUnity.
juce::String StudioEditor::linkedInputGainReason() const
{
    if (linkedInputGain == nullptr || linkedInputGainControl == nullptr)
        return restoreUnity;
    juce::AudioParameterFloat* ratio = floatParameter(*linkedInputGain, "ratio");
    juce::AudioParameterFloat* makeup = floatParameter(*linkedInputGain, "makeup");
    juce::AudioParameterFloat* mix = floatParameter(*linkedInputGain, "mix");
    const bool unity = ratio != nullptr && makeup != nullptr && mix != nullptr && ratio->get() == 1.0f &&
                       mix->get() == 1.0f && makeup->range.start == 0.0f && makeup->range.end == 24.0f &&
                       makeup == &linkedInputGainControl->getParameter();
    return unity ? juce::String() : juce::String(restoreUnity);
}

// Each call first drops the previous control, link and add callback, so a call with a null insert
// and no callback simply removes the link.
void StudioEditor::setLinkedInputGain(juce::AudioPluginInstance* insert, std::function<void()> addGain)
{
    if (kind != "limiter")
        return;
    linkedInputGainControl.reset();
    linkedInputGain = insert;
    inputGainSetup.setVisible(false);
    addInputGain = nullptr;

    // An insert without a makeup parameter is still linked but gets no control.
    if (insert != nullptr)
    {
        if (juce::AudioParameterFloat* makeup = floatParameter(*insert, "makeup"))
        {
            linkedInputGainControl =
                std::make_unique<StudioParameterControl>(*makeup, "compressor", [this] { refreshStatus(); });
            StudioParameterControl& control = *linkedInputGainControl;
            const juce::String help =
                "Boost the signal before this limiter, from 0 to +24 dB. Controls the visible Limiter input "
                "gain "
                "insert. Saved with the project; limiter presets and A/B keep this separate gain unchanged. "
                "Double-click resets to 0 dB.";
            control.setComponentID("linked-limiter-input-gain");
            control.setName("Input gain (dB)");
            control.getSlider().setName("Input gain (dB)");
            control.getNameLabel().setText("Input gain", juce::dontSendNotification);
            control.getGroupLabel().setText("LINKED INSERT", juce::dontSendNotification);
            control.getSlider().setTooltip(help);
            control.getNameLabel().setTooltip(help);
            control.getSlider().setDescription(help);
            control.setDescription(help);
            content.addAndMakeVisible(control);
        }
    }
    else if (addGain)
    {
        addInputGain = std::move(addGain);
        inputGainSetup.setVisible(true);
    }
    // Layout runs again because the grid gains or loses the linked control or the setup row.
    resized();
    refreshStatus();
}

} // namespace quillvane
