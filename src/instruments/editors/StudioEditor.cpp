/*
 * Builds the generic parameter editor for a built-in processor: a header with title, engine box,
 * preset row and output slider, optional section or pad buttons, and a scrolling grid with one
 * StudioParameterControl per shown float parameter. Section clicks and pad presses change
 * selectedSection or selectedPad, and each change calls rebuild. rebuild recreates and orders the
 * controls, then calls resized, which places the header and hands the grid to layOutGrid. A 15 Hz
 * timer calls refreshAppearance and refreshStatus. The destructor releases every pad note and
 * detaches widget callbacks before the members are destroyed.
 */
#include "instruments/editors/StudioEditor.h"

#include "instruments/BuiltinProcessorCreation.h"
#include "instruments/editors/StudioEditorTexts.h"
#include "instruments/editors/StudioParameterControl.h"
#include "shell/Appearance.h"
#include "shell/AsyncDialogs.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeColours.h"
#include "shell/ThemeProperties.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// Every colour here is the opaque form of a palette role.
juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

// Width the editor opens at; heightsFor supplies the opening height.
constexpr int initialWidth = 840;
constexpr int gridCellWidth = 150;
// Each grid row is 4 pixels taller than a cell, which leaves a gap between rows.
constexpr int gridRowHeight = 164;
constexpr int gridCellHeight = 160;
// Upper limit on a cell's width, so a few controls on a wide window do not stretch.
constexpr int widestGridCell = 270;

struct EditorHeights
{
    int minimum;
    int initial;
};

// Drum synth, poly synth and FM keys get taller minimum and opening heights for their extra button
// rows. Compressor and any other kind get a 440 minimum.
EditorHeights heightsFor(std::string_view kind)
{
    if (kind == "drumsynth")
        return { 620, 720 };
    if (kind == "polysynth" || kind == "fmkeys")
        return { 540, 630 };
    if (kind == "compressor")
        return { 440, 570 };
    return { 440, 460 };
}

// Number of section buttons made visible: three for the poly synth, two for FM keys, none
// otherwise.
int sectionsShown(std::string_view kind)
{
    if (kind == "polysynth")
        return 3;
    return kind == "fmkeys" ? 2 : 0;
}

// The palette of the editor's own look-and-feel, with its warning boxes on the panel colour.
void applyEditorPalette(StudioLookAndFeel& lookAndFeel)
{
    StudioLookAndFeel::applyPalette(lookAndFeel);
    lookAndFeel.setColour(juce::AlertWindow::backgroundColourId, role(palette::panel));
    lookAndFeel.setColour(juce::AlertWindow::textColourId, role(palette::text));
    lookAndFeel.setColour(juce::AlertWindow::outlineColourId, role(palette::outline));
}

void setTextColour(juce::Label& label, PaletteRole paletteRole)
{
    label.setColour(juce::Label::textColourId, role(paletteRole));
}

// Indexed by the same i as sectionButtons in setUpSections.
constexpr std::array<const char*, 3> sectionTexts { "Sound", "Envelopes", "Motion / voices" };
constexpr std::array<const char*, 3> sectionTooltips {
    "Show oscillators, filter and tone controls.",
    "Show amplitude and Studio modulation/filter envelope controls.",
    "Show modulation, mono/glide and stereo voice controls.",
};

} // namespace

StudioEditor::StudioEditor(juce::AudioPluginInstance& processorToEdit, std::string processorKind,
                           std::function<void(int, bool)> audition, std::function<float()> reductionSource)
    : juce::AudioProcessorEditor(processorToEdit)
    , instance(processorToEdit)
    , kind(std::move(processorKind))
    , padAudition(std::move(audition))
    , gainReductionSource(std::move(reductionSource))
{
    // In a program without the desktop (a plug-in host) the first editor sets the appearance up.
    if (!desktopOwnsAppearance())
        initialiseAppearance(appearanceDark, juce::Desktop::getInstance().isDarkModeActive(), false);

    // Only float parameters are indexed. With a duplicate id, insert_or_assign keeps the last
    // parameter.
    for (juce::AudioProcessorParameter* parameter : instance.getParameters())
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            parametersById.insert_or_assign(floatParameter->getParameterID().toStdString(), floatParameter);

    // Children start hidden; the meter, help label and output widgets become visible only when the
    // processor offers what they need.
    addChildComponent(meter);
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &helpLabel, &titleLabel, &subtitleLabel, &statusLabel, &sectionCaption, &outputLabel,
             &outputSlider, &presetBox, &engineBox, &previousPresetButton, &nextPresetButton, &abButton,
             &initializeButton, &savePresetButton, &loadPresetButton, &viewport })
        addChildComponent(child);
    for (juce::TextButton& button : sectionButtons)
        addChildComponent(button);
    for (juce::TextButton& button : padButtons)
        addChildComponent(button);
    previousPresetButton.setButtonText("<");
    nextPresetButton.setButtonText(">");
    abButton.setButtonText("A / B: A");
    initializeButton.setButtonText("Initialize");
    savePresetButton.setButtonText("Save preset");
    loadPresetButton.setButtonText("Load preset");
    content.addChildComponent(inputGainSetup);
    inputGainSetup.getAddButton().onClick = [this]
    {
        // Adding the insert rebuilds the window around this editor: it runs once this click is
        // over, and not at all once the editor is gone.
        juce::MessageManager::callAsync(
            [editor = juce::Component::SafePointer<StudioEditor>(this), callback = addInputGain]
            {
                // The SafePointer is null once the editor is deleted, so the posted call does
                // nothing. An empty callback is also skipped.
                if (editor != nullptr && callback)
                    callback();
            });
    };

    // Ids by which self-checks and tests find the header widgets.
    titleLabel.setComponentID("title");
    subtitleLabel.setComponentID("subtitle");
    statusLabel.setComponentID("preset-status");
    sectionCaption.setComponentID("section-caption");
    helpLabel.setComponentID("parameter-help");
    outputLabel.setComponentID("output-label");
    outputSlider.setComponentID("output-level");
    presetBox.setComponentID("factory-presets");
    engineBox.setComponentID("sound-engine");
    previousPresetButton.setComponentID("previous-preset");
    nextPresetButton.setComponentID("next-preset");
    abButton.setComponentID("ab-compare");
    initializeButton.setComponentID("initialize");
    savePresetButton.setComponentID("save-preset");
    loadPresetButton.setComponentID("load-preset");

    const EditorHeights heights = heightsFor(kind);
    setResizable(true, true);
    // Width may range from 600 to 1200 and height from the kind's minimum up to 1000.
    setResizeLimits(600, heights.minimum, 1200, 1000);
    setSize(initialWidth, heights.initial);

    setName(instance.getName() + " instrument and effects editor");
    setOpaque(true);
    // Reset to null in the destructor before the member look-and-feel is destroyed.
    setLookAndFeel(&lookAndFeel);
    applyEditorPalette(lookAndFeel);

    helpLabel.setText("Drag to adjust  /  Double-click to reset  /  Type exact values",
                      juce::dontSendNotification);
    helpLabel.setFont(juce::Font(11.0f, juce::Font::plain));
    helpLabel.setMinimumHorizontalScale(1.0f);
    helpLabel.setTooltip(helpLabel.getText());
    helpLabel.setName("Parameter editing help");

    const bool instrument = isStudioInstrument(kind);
    // The meter and the help label share the strip at y 126. A gain-reduction source takes it for
    // the meter; otherwise only a non-instrument kind shows the help text.
    if (gainReductionSource)
        meter.setVisible(true);
    else if (!instrument)
        helpLabel.setVisible(true);

    // Runs after the parameter map is built, because it looks up "master" there.
    setUpOutput();

    outputLabel.setFont(juce::Font(12.0f, juce::Font::plain));
    subtitleLabel.setFont(juce::Font(12.0f, juce::Font::plain));
    statusLabel.setFont(juce::Font(12.0f, juce::Font::plain));
    statusLabel.setMinimumHorizontalScale(1.0f);
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    titleLabel.setText(instance.getName(), juce::dontSendNotification);
    titleLabel.setFont(juce::Font(24.0f, juce::Font::bold));
    subtitleLabel.setText(studioSubtitle(kind), juce::dontSendNotification);

    setTextColour(titleLabel, palette::text);
    for (juce::Label* label : { &subtitleLabel, &statusLabel, &sectionCaption })
        setTextColour(*label, palette::secondaryText);
    for (juce::Component* shown : std::initializer_list<juce::Component*> {
             &titleLabel, &subtitleLabel, &statusLabel, &sectionCaption, &presetBox, &previousPresetButton,
             &nextPresetButton, &abButton, &initializeButton, &savePresetButton, &loadPresetButton,
             &engineBox, &viewport })
        shown->setVisible(true);

    // Called before the engine box and section buttons are set up.
    setUpPresetRow();

    engineBox.setName("Sound engine");
    engineBox.addItem("Classic engine", 1);
    engineBox.addItem("Studio engine", 2);
    engineBox.setTooltip(
        "Older sessions restore Classic to preserve their sound. Studio enables the updated engine.");
    engineBox.onChange = [this] { onEngineChosen(); };

    setUpSections();
    setUpPads();

    viewport.setName("Scrollable instrument and effect parameters");
    viewport.setComponentID("live-parameters");
    // The editor owns content, so the viewport is told not to delete it.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);

    // Normalised values from before the first build are kept as referenceValues.
    referenceValues = captureNormalisedValues();
    rebuild();
    refreshAppearance();
    // Fifteen calls a second to refreshAppearance and refreshStatus.
    startTimerHz(15);
}

StudioEditor::~StudioEditor()
{
    // The look-and-feel is a member, so the editor drops it before that member is destroyed.
    setLookAndFeel(nullptr);
    stopTimer();
    // Sends a note-off for every pad, so an audition held while the window closes does not keep
    // sounding.
    if (padAudition)
        for (int pad = 0; pad < studioPadCount; ++pad)
            padAudition(firstPadNote + pad, false);
    // The editor may close under the pointer: an open output drag ends its gesture here, and no
    // widget calls back into the editor while its members go.
    endOutputDrag();
    outputSlider.onDragStart = nullptr;
    outputSlider.onDragEnd = nullptr;
    outputSlider.onValueChange = nullptr;
    for (juce::TextButton& button : padButtons)
        button.onStateChange = nullptr;
    // Detaches content from the viewport before the members are destroyed.
    viewport.setViewedComponent(nullptr, false);
}

void StudioEditor::setUpOutput()
{
    // Without a "master" parameter the output label and slider stay hidden and get no callbacks.
    const auto master = parametersById.find("master");
    masterParameter = master != parametersById.end() ? master->second : nullptr;
    // The drag and value callbacks are set only past this check, so every place that dereferences
    // masterParameter runs only when it is not null.
    if (masterParameter == nullptr)
        return;
    outputLabel.setText("Output", juce::dontSendNotification);
    setTextColour(outputLabel, palette::secondaryText);
    outputLabel.setVisible(true);
    outputSlider.setVisible(true);
    outputSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    outputSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 86, 28);
    outputSlider.setRange(0.0, 1.0, 0.0);
    outputSlider.textFromValueFunction = [](double value) { return gainText(value); };
    outputSlider.valueFromTextFunction = [](const juce::String& text) { return gainFromText(text); };
    outputSlider.setTooltip("Instrument output level in dB");
    outputSlider.onDragStart = [this]
    {
        outputDragging = true;
        // Opens a host gesture that endOutputDrag closes, from the drag end or from the
        // destructor.
        masterParameter->beginChangeGesture();
    };
    outputSlider.onDragEnd = [this] { endOutputDrag(); };
    outputSlider.onValueChange = [this] { onOutputValueChanged(); };
}

void StudioEditor::endOutputDrag()
{
    // outputDragging guards against a second endChangeGesture when the destructor runs after the
    // drag has already ended.
    if (!outputDragging)
        return;
    outputDragging = false;
    masterParameter->endChangeGesture();
}

void StudioEditor::onOutputValueChanged()
{
    // outputDragging is passed along with the value, so setParameterFromEditor knows whether a
    // drag gesture is open.
    setParameterFromEditor(*masterParameter, static_cast<float>(outputSlider.getValue()), outputDragging);
}

void StudioEditor::onEngineChosen()
{
    // Runs before the engineBoxUpdating guard, so programmatic selections are recorded too.
    shownEngine.picked();
    // When the box is set from code, nothing is written back to the parameter.
    if (engineBoxUpdating)
        return;
    const auto character = parametersById.find("character");
    if (character == parametersById.end())
        return;
    juce::AudioParameterFloat& parameter = *character->second;
    // Item id 2 (Studio) maps to character 1.0; Classic and no selection map to 0.0.
    const float value = engineBox.getSelectedId() == 2 ? 1.0f : 0.0f;
    // Writes only on a real change, in a single begin/end gesture, so the host records one edit.
    if (parameter.get() != value)
    {
        parameter.beginChangeGesture();
        applyParameterValues(instance, { { "character", value } });
        parameter.endChangeGesture();
    }
    refreshStatus();
}

void StudioEditor::setUpSections()
{
    const int shown = sectionsShown(kind);
    for (std::size_t i = 0; i < sectionButtons.size(); ++i)
    {
        juce::TextButton& button = sectionButtons[i];
        button.setButtonText(sectionTexts[i]);
        button.setTooltip(sectionTooltips[i]);
        button.setComponentID("section." + juce::String(static_cast<int>(i)));
        button.setColour(juce::TextButton::buttonOnColourId, role(palette::accent));
        // Each button captures its own index, and a click redraws the grid for that section.
        button.onClick = [this, i]
        {
            selectedSection = static_cast<int>(i);
            rebuild();
        };
        button.setVisible(static_cast<int>(i) < shown);
    }
}

void StudioEditor::setUpPads()
{
    // Pads exist only for the drum synth; other kinds leave every pad button hidden.
    if (kind != "drumsynth")
        return;
    for (int pad = 0; pad < studioPadCount; ++pad)
    {
        juce::TextButton& button = padButtons[static_cast<std::size_t>(pad)];
        // Labelled with the pad's MIDI note and name: pad 0 shows firstPadNote.
        button.setButtonText(juce::String(firstPadNote + pad) + "  " + studioPadName(pad));
        button.setTooltip(
            "Select and hold to audition this pad. The controls below edit only this pad; release "
            "stops the audition.");
        button.setComponentID("pad." + juce::String(pad));
        button.onStateChange = [this, pad] { onPadStateChanged(pad); };
        button.setVisible(true);
    }
}

void StudioEditor::onPadStateChanged(int pad)
{
    const int note = firstPadNote + pad;
    // Pressing selects the pad and rebuilds before the note starts. Any other state, including
    // hover changes, sends a note-off for that pad.
    if (padButtons[static_cast<std::size_t>(pad)].getState() == juce::Button::buttonDown)
    {
        selectedPad = pad;
        rebuild();
        if (padAudition)
            padAudition(note, true);
    }
    else if (padAudition)
    {
        padAudition(note, false);
    }
}

void StudioEditor::rebuild()
{
    // Destroys the previous controls before new ones are made for the current pad or section.
    controls.clear();
    for (juce::AudioProcessorParameter* parameter : instance.getParameters())
    {
        auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*>(parameter);
        if (floatParameter == nullptr || !isParameterShown(kind, selectedPad, selectedSection,
                                                           floatParameter->getParameterID().toStdString()))
            continue;
        auto control =
            std::make_unique<StudioParameterControl>(*floatParameter, kind, [this] { refreshStatus(); });
        content.addAndMakeVisible(*control);
        controls.push_back(std::move(control));
    }

    const std::span<const std::string_view> order = studioParameterOrder(kind);
    if (!order.empty())
    {
        // An id missing from the order list ranks order.size() and sorts to the end. stable_sort
        // keeps the processor's own order among equal ranks.
        const auto rank = [order](const std::unique_ptr<StudioParameterControl>& control)
        {
            const std::string id = control->getParameter().getParameterID().toStdString();
            return std::find(order.begin(), order.end(), id) - order.begin();
        };
        std::stable_sort(controls.begin(), controls.end(),
                         [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
    }

    colourPadButtons(padButtons, selectedPad);
    for (std::size_t i = 0; i < sectionButtons.size(); ++i)
        sectionButtons[i].setToggleState(static_cast<int>(i) == selectedSection, juce::dontSendNotification);

    const bool drums = kind == "drumsynth";
    // Drums captions follow the selected pad; other kinds follow the selected section.
    sectionCaption.setText(studioSectionCaption(kind, drums ? selectedPad : selectedSection),
                           juce::dontSendNotification);
    // The Drum Synth names its pad in the label's default font; the other captions are small capitals.
    if (!drums)
        sectionCaption.setFont(juce::Font(11.0f, juce::Font::bold));

    // Lays the new controls into the grid, then themes them and refreshes the status line.
    resized();
    applyThemeColours(content);
    refreshStatus();
}

void StudioEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    titleLabel.setBounds(30, 16, w - 230, 30);
    subtitleLabel.setBounds(30, 47, w - 48, 22);
    engineBox.setBounds(w - 188, 18, 170, 30);
    previousPresetButton.setBounds(18, 85, 30, 30);
    presetBox.setBounds(52, 85, w - 378, 30);
    nextPresetButton.setBounds(w - 322, 85, 30, 30);
    abButton.setBounds(w - 282, 85, 108, 30);
    initializeButton.setBounds(w - 166, 85, 148, 30);
    savePresetButton.setBounds(w - 250, 126, 112, 30);
    loadPresetButton.setBounds(w - 130, 126, 112, 30);
    outputLabel.setBounds(18, 126, 58, 30);
    // The slider is at most 280 pixels wide and shrinks as the window narrows.
    outputSlider.setBounds(78, 126, std::min(w - 345, 280), 30);
    meter.setBounds(18, 126, w - 286, 30);
    helpLabel.setBounds(18, 124, w - 286, 34);
    statusLabel.setBounds(18, h - 40, w - 36, 34);

    int top = 206;
    if (kind == "drumsynth")
    {
        // Four pads per row. Example: pad 5 sits in column 1, row 1, at x 18 + cell and y 215.
        const int cell = (w - 36) / 4;
        for (int pad = 0; pad < studioPadCount; ++pad)
            padButtons[static_cast<std::size_t>(pad)].setBounds(18 + cell * (pad % 4), 178 + 37 * (pad / 4),
                                                                cell - 6, 31);
        sectionCaption.setBounds(18, 332, w - 36, 24);
        top = 360;
    }
    else if (sectionsShown(kind) > 0)
    {
        for (std::size_t i = 0; i < sectionButtons.size(); ++i)
            sectionButtons[i].setBounds(18 + 160 * static_cast<int>(i), 178, 152, 30);
        sectionCaption.setBounds(18, 218, w - 36, 24);
        top = 246;
    }
    else
    {
        sectionCaption.setBounds(18, 178, w - 36, 24);
    }
    // The grid fills the space between the chosen top and the status strip, with a height of at
    // least 80.
    viewport.setBounds(15, top, w - 30, std::max(h - top - 50, 80));
    layOutGrid();
}

void StudioEditor::layOutGrid()
{
    std::vector<juce::Component*> cells;
    cells.reserve(controls.size() + 1);
    // The input gain cell comes first: the linked control when present, otherwise the setup panel
    // if visible.
    if (linkedInputGainControl != nullptr)
        cells.push_back(linkedInputGainControl.get());
    else if (inputGainSetup.isVisible())
        cells.push_back(&inputGainSetup);
    for (const auto& control : controls)
        cells.push_back(control.get());

    const int count = static_cast<int>(cells.size());
    const int usable = std::max(viewport.getWidth() - 16, 0);
    // Example: usable 804 gives 5 columns. With 12 cells that is 3 rows, cellWidth min(160, 270) =
    // 160 and offset 2. With 3 cells it is 3 columns of 268. With no cells it is one column and
    // zero height.
    const int columns = std::max(std::min(count, usable / gridCellWidth), 1);
    const int rows = (count + columns - 1) / columns;
    content.setSize(usable, rows * gridRowHeight);
    const int cellWidth = std::min(usable / columns, widestGridCell);
    // Centres the columns when the cell width cap leaves spare space.
    const int offset = std::max((usable - columns * cellWidth) / 2, 0);
    for (int i = 0; i < count; ++i)
        cells[static_cast<std::size_t>(i)]->setBounds(
            offset + cellWidth * (i % columns), gridRowHeight * (i / columns), cellWidth, gridCellHeight);
}

void StudioEditor::paint(juce::Graphics& g)
{
    // Title band, header panel, parameter area and status panel, each filled once.
    const int w = getWidth();
    const int h = getHeight();
    // Held at 165 or more, so the middle band never gets a negative height on a short window.
    const int footer = std::max(h - 44, 165);
    g.setColour(role(palette::raisedSurface));
    g.fillRect(0, 0, w, 72);
    g.setColour(role(palette::panel));
    g.fillRect(0, 72, w, 165 - 72);
    g.fillRect(0, footer, w, h - footer);
    g.setColour(role(palette::windowBackground));
    g.fillRect(0, 165, w, footer - 165);
    g.setColour(role(palette::accent));
    g.fillRoundedRectangle(18.0f, 20.0f, 4.0f, 36.0f, 2.0f);
    g.setColour(role(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    for (const int y : { 72, 165, h - 44 })
        g.drawHorizontalLine(y, 0.0f, static_cast<float>(w));
}

void StudioEditor::timerCallback()
{
    refreshAppearance();
    refreshStatus();
}

void StudioEditor::refreshAppearance()
{
    // Polls the system setting first, so a change in dark mode shows up as a new generation.
    pollSystemAppearance(lastSystemPoll);
    const std::uint64_t generation = appearanceGeneration();
    // Nothing is recoloured unless the appearance generation has changed since the last call.
    if (generation == lastAppearanceGeneration)
        return;
    lastAppearanceGeneration = generation;

    applyEditorPalette(lookAndFeel);
    setTextColour(titleLabel, palette::text);
    for (juce::Label* label : { &subtitleLabel, &statusLabel, &sectionCaption, &outputLabel, &helpLabel })
        setTextColour(*label, palette::secondaryText);
    for (const auto& control : controls)
        control->applyTextColours();
    if (linkedInputGainControl != nullptr)
        linkedInputGainControl->applyTextColours();
    inputGainSetup.applyTextColours();

    colourPadButtons(padButtons, selectedPad);
    for (juce::TextButton& button : sectionButtons)
        button.setColour(juce::TextButton::buttonOnColourId, role(palette::accent));
    meter.repaint();

    // Stores the generation on the editor's properties before applyThemeColours.
    getProperties().set(theme::appearanceRevision, static_cast<juce::int64>(generation));
    applyThemeColours(*this);
    repaint();
}

juce::String StudioEditor::inactiveReasonFor(std::string_view parameterId) const
{
    // Passes a lookup that reads current parameter values by id.
    return studioInactiveReason(kind, parameterId,
                                [this](std::string_view id) { return parameterValue(id); });
}

double StudioEditor::parameterValue(std::string_view parameterId) const
{
    const auto found = parametersById.find(parameterId);
    // An unknown id reads as 0.0.
    return found != parametersById.end() ? static_cast<double>(found->second->get()) : 0.0;
}

} // namespace quillvane
