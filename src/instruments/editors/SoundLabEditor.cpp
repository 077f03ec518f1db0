/*
 * Builds the editor of the Sound Lab processor: a header with mode and factory lists, audition and
 * pad buttons, and a scrolling grid with one Control per float parameter that the current mode,
 * selected pad and group page show. A 10 Hz timer keeps it in step with the processor, re-reading
 * the appearance generation, the drum-mode lock, each control's value and the patch's mode, and
 * rebuilding the grid when the mode changed from outside. User actions (mode, factory sound,
 * preset load, pad selection, group page) change the processor or the page first and then call
 * rebuildControls, which re-reads the patch and recreates every Control. Held notes are tracked so
 * stopAudition can release them before each patch change and at teardown.
 */
#include "instruments/editors/SoundLabEditor.h"

#include "instruments/AISynthProcessor.h"
#include "instruments/SoundLabPatches.h"
#include "instruments/SoundLabPitch.h"
#include "instruments/editors/EditorWidgets.h"
#include "instruments/editors/HoverHelp.h"
#include "instruments/editors/PresetFiles.h"
#include "shell/Appearance.h"
#include "shell/AsyncDialogs.h"
#include "shell/PaletteColours.h"
#include "shell/StudioLookAndFeel.h"
#include "shell/ThemeColours.h"
#include "shell/ThemeProperties.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace quillvane
{
namespace
{

juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Mode numbers are the mode list's item ids minus one, so drums (0) is item 1; pad n plays MIDI
// note 36 + n; the factory list holds ids 1 to 8 for factory patches 0 to 7.
constexpr int drumsMode = 0;
constexpr int firstPadNote = 36;
constexpr int padCount = static_cast<int>(soundLabPadCount);
constexpr int factoryCount = 8;
constexpr int columnsBelow1050 = 3;
constexpr int columnsFrom1050 = 4;
// A row is 6 px taller than its cell, which leaves the gap between rows.
constexpr int rowHeight = 92;
constexpr int cellHeight = 86;

const char* const featureLine = "Drums / 808 / Bass / Synth | Shape and play your own sounds";
const char* const firstStatus =
    "Live controls shape the current patch. Hold Audition or a drum pad to listen. "
    "Save a preset to keep your sound.";
const char* const lockedModeTip = "Drum mode is locked while this shared kit feeds separate pad tracks.";
const char* const modeTip = "Choose Drums, 808, Bass or Synth.";
const char* const controlHelp = "Edit the sounding patch. Type an exact value or double-click to reset.";
const char* const editorHelp =
    "Play Drums, 808, Bass or Synth. Load a factory preset or shape every parameter with the live controls. "
    "Tonal readouts describe target/body pitch; noisy drums have no single key.";

// The order of each list matters: item k stands for the plain value range.start + k - 1 (see
// choiceIdFor). An empty list makes the cell a slider.
juce::StringArray choicesFor(const juce::String& id)
{
    if (id.endsWith(".type"))
        return { "Kick", "Snare", "Clap", "Hat / Shaker", "Tom", "Rim", "Percussion", "Cymbal / Ride" };
    if (id == "wave1" || id == "wave2")
        return { "Sine", "Saw", "Square", "Triangle" };
    if (id == "mono")
        return { "Polyphonic", "Mono / Legato" };
    if (id.endsWith(".choke"))
        return {
            "Off", "Group 1", "Group 2", "Group 3", "Group 4", "Group 5", "Group 6", "Group 7", "Group 8"
        };
    return {};
}

int decimalsFor(const juce::String& id, float step)
{
    // Whole-number steps come first, so any parameter with an interval of 1 or more shows no
    // decimals. Example: an id containing "fine" with interval 0.01 shows 1 decimal, one matching
    // nothing here shows 3.
    if (step >= 1.0f || id.contains("root") || id == "cutoff" || id == "filterEnv")
        return 0;
    if (id.contains("fine") || id.contains("drive"))
        return 1;
    return 3;
}

// The value at the middle of a slider's travel, for the parameters whose useful values crowd
// the bottom of their range; none for the others.
std::optional<double> midPointFor(const juce::String& id, float maximum)
{
    if (id == "cutoff")
        return 1'000.0;
    if (id == "filterEnv")
        return 2'000.0;
    if (id == "attack")
        return 0.05;
    if (id == "release")
        return 0.4;
    if (id == "decay" || id.endsWith("decay"))
        return std::min(static_cast<double>(maximum) / 2.0, 0.5);
    return std::nullopt;
}

// A pad row's label without the pad's drum name ("Kick body note" reads "body note"): the pad's
// name is already in the section caption.
juce::String labelFor(const juce::String& id, const juce::String& name)
{
    if (!id.startsWith("pad"))
        return name;
    // Example: "pad12.decay" gives substring "12.decay", whose leading integer is 12; the clamp
    // keeps any other id within the names array.
    const int pad = std::clamp(id.substring(3).getIntValue(), 0, padCount - 1);
    const juce::String prefix = juce::String(soundLabDrumPadNames()[static_cast<std::size_t>(pad)]) + " ";
    // Example: "Kick body note" with prefix "Kick " gives "body note"; a name that does not start
    // with the prefix stays whole.
    return name.startsWith(prefix) ? name.substring(prefix.length()) : name;
}

// One parameter's cell of the grid: its name over a horizontal slider with a value box, or over a
// list for parameters with named values. Each user action is one change gesture: a slider opens
// it at the first value a drag, a typed value or a double-click actually changes and closes it
// when that action ends, so a click that moves nothing tells the host nothing. A cell destroyed
// in the middle of a drag (the timer rebuilds the grid when automation changes the mode) closes
// its gesture first: the live window saves only while no gesture is open.
struct Control final : public juce::Component
{
    explicit Control(juce::AudioParameterFloat& parameterToEdit)
        : parameter(parameterToEdit)
    {
        const juce::String name = parameter.getName(100);
        const juce::String id = parameter.getParameterID();
        setName(name);
        // The component id carries the parameter id, so the cell can be found by the parameter it
        // edits.
        setComponentID("parameter." + id);
        slider.setName(name);
        choiceBox.setName(name);
        nameLabel.setName(name);

        nameLabel.setText(labelFor(id, name), juce::dontSendNotification);
        nameLabel.setMinimumHorizontalScale(1.0f);
        nameLabel.setColour(juce::Label::textColourId, role(palette::text));
        nameLabel.setFont(juce::Font(13.0f, juce::Font::bold));
        addAndMakeVisible(nameLabel);

        const juce::NormalisableRange<float>& range = parameter.range;
        // Restores updating to false when the constructor returns, on the choice path's early
        // return as well.
        const juce::ScopedValueSetter<bool> quiet(updating, true);
        if (const juce::StringArray items = choicesFor(id); !items.isEmpty())
        {
            isChoice = true;
            addAndMakeVisible(choiceBox);
            choiceBox.addItemList(items, 1);
            // List ids start at 1 because a ComboBox treats id 0 as nothing selected.
            const int shown = choiceIdFor(parameter.get());
            choiceBox.setSelectedId(shown, juce::dontSendNotification);
            shownChoice.show(shown);
            choiceBox.setTooltip("Change the sounding instrument.");
            choiceBox.onChange = [this] { onChoiceChanged(); };
            return;
        }

        addAndMakeVisible(slider);
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 86, 28);
        // A press on the track grabs the value where it is: a click never makes the sound jump.
        slider.setSliderSnapsToMousePosition(false);
        slider.setRange(range.start, range.end, range.interval);
        slider.setNumDecimalPlacesToDisplay(decimalsFor(id, range.interval));
        // Parameters with a midpoint get a skewed slider so that the value falls at half the
        // travel, e.g. a cutoff of 1000 sits in the middle.
        if (const std::optional<double> middle = midPointFor(id, range.end))
            slider.setSkewFactorFromMidPoint(*middle);
        // The parameter's default is normalised; it is converted to the plain value the slider
        // works in.
        slider.setDoubleClickReturnValue(
            true, range.convertFrom0to1(
                      static_cast<const juce::AudioProcessorParameter&>(parameter).getDefaultValue()));
        slider.setValue(parameter.get(), juce::dontSendNotification);
        slider.setTooltip("Change the sounding instrument. Type an exact value or double-click to reset.");
        // Every slider edit (drag, typed value, double-click, keys) comes between these two calls.
        slider.onDragStart = [this] { editing = true; };
        slider.onDragEnd = [this] { endEdit(); };
        slider.onValueChange = [this] { onSliderChanged(); };
    }

    ~Control() override
    {
        // Closes a gesture still open from a drag before the parameter loses this editor; the
        // slider and list are members destroyed after this body, so their callbacks are cleared
        // first so they cannot reach a half-destroyed Control.
        endEdit();
        slider.onDragStart = nullptr;
        slider.onDragEnd = nullptr;
        slider.onValueChange = nullptr;
        choiceBox.onChange = nullptr;
    }

    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    [[nodiscard]] int choiceIdFor(float value) const
    {
        // Example: range start 0 and value 2.0 give id 3; rounding absorbs a float value slightly
        // off a whole number.
        return static_cast<int>(std::lround(value - parameter.range.start)) + 1;
    }

    void onChoiceChanged()
    {
        // Recorded before the updating check, so whatever the box now shows counts as shown even
        // during an update.
        shownChoice.picked();
        // Id 0 or less means nothing is selected.
        if (updating || choiceBox.getSelectedId() <= 0)
            return;
        // Example: id 3 with range start 0 sends plain value 2.
        send(parameter.range.start + static_cast<float>(choiceBox.getSelectedId() - 1));
    }

    void onSliderChanged()
    {
        if (!updating)
            send(static_cast<float>(slider.getValue()));
    }

    // Sends a plain value with host notification inside a gesture; nothing when it is current.
    void send(float plain)
    {
        const juce::NormalisableRange<float>& range = parameter.range;
        const float normalised = range.convertTo0to1(std::clamp(plain, range.start, range.end));
        // Leaving when the value is already current means a click or drag that moves nothing opens
        // no gesture and tells the host nothing.
        if (std::isnan(plain) ||
            normalised == static_cast<const juce::AudioProcessorParameter&>(parameter).getValue())
            return;
        // Outside a slider action (a list pick, or a slider change with no drag start), each
        // change is its own begin, set and end. Inside one, the first real change opens the
        // gesture and gestureOpen keeps it open until endEdit, e.g. three drag steps give one
        // begin, three sets and one end.
        const bool ownGesture = !editing;
        if (ownGesture || !gestureOpen)
            parameter.beginChangeGesture();
        gestureOpen = gestureOpen || !ownGesture;
        parameter.setValueNotifyingHost(normalised);
        if (ownGesture)
            parameter.endChangeGesture();
    }

    void endEdit()
    {
        editing = false;
        // Only a gesture that send actually opened is ended, so a drag that changed nothing ends
        // nothing.
        if (!gestureOpen)
            return;
        gestureOpen = false;
        parameter.endChangeGesture();
    }

    // Shows the parameter's value, unless the user is dragging, typing into or focused on it.
    void follow()
    {
        // Any of these means the user owns the widget; the isMouseButtonDown check counts a press
        // on the slider or any of its children.
        if (editing || slider.isMouseButtonDown(true) || isBeingEdited(slider) || isBeingEdited(choiceBox))
            return;
        // Set so that the widget changes below cannot feed back into send.
        const juce::ScopedValueSetter<bool> quiet(updating, true);
        const float value = parameter.get();
        if (isChoice)
            shownChoice.show(choiceIdFor(value));
        else
            slider.setValue(value, juce::dontSendNotification);
    }

    [[nodiscard]] juce::String valueText()
    {
        return isChoice ? choiceBox.getText() : slider.getTextFromValue(slider.getValue());
    }

    void paint(juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat();
        paintControlPanel(g, { bounds.getX() + 2.0f, bounds.getY() + 2.0f,
                               std::max(0.0f, bounds.getWidth() - 4.0f),
                               std::max(0.0f, bounds.getHeight() - 4.0f) });
    }

    void resized() override
    {
        const int width = getWidth();
        // Only one of slider and list was added as a child, so the bounds given to the other have
        // no visible effect.
        nameLabel.setBounds(10, 7, width - 20, 36);
        slider.setBounds(8, 46, width - 16, 30);
        choiceBox.setBounds(10, 46, width - 20, 30);
    }

    juce::AudioParameterFloat& parameter;
    juce::Label nameLabel;
    juce::Slider slider;
    juce::ComboBox choiceBox;
    // Declared after choiceBox, so the reference it holds binds to a list that has already been
    // constructed.
    FollowedChoice shownChoice { choiceBox };
    // The widgets are being set from the parameter: their callbacks send nothing meanwhile.
    bool updating = false;
    bool isChoice = false;
    // A slider action is under way (between its drag start and end), and whether it has opened
    // the parameter's gesture yet.
    bool editing = false;
    bool gestureOpen = false;
};

class SoundLabEditor final : public juce::AudioProcessorEditor,
                             public juce::Timer,
                             public StudioHoverHelpProvider
{
public:
    explicit SoundLabEditor(AISynthProcessor& processorToEdit);
    ~SoundLabEditor() override;

    SoundLabEditor(const SoundLabEditor&) = delete;
    SoundLabEditor& operator=(const SoundLabEditor&) = delete;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    [[nodiscard]] HoverHelpText hoverHelpFor(const juce::Component& hovered) override;

private:
    void rebuildControls();
    void refreshAppearance();
    void refreshModeLock();
    void refreshPitch(int note);
    // The factory box's text while none of its sounds is selected: the sounding patch's name.
    void showPatchName(const SoundLabPatch& patch);
    void stopAudition();
    void onModeChanged();
    void onFactorySoundChanged();
    void onAuditionStateChanged();
    void onPadStateChanged(int pad);
    void onGroupChanged();
    void openSavePresetChooser();
    void openLoadPresetChooser();
    void savePreset(const juce::File& file);
    void loadPreset(const juce::File& file);
    void setStatus(const juce::String& text);

    AISynthProcessor& synth;
    StudioLookAndFeel lookAndFeel;
    // Starts at the largest 64-bit value, so the first refreshAppearance recolours everything
    // unless the generation already equals it.
    std::uint64_t lastAppearanceGeneration = std::numeric_limits<std::uint64_t>::max();
    double lastSystemPoll = 0.0;
    int appearance = appearanceDark;

    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::Label pitchLabel;
    juce::Label modeCaption;
    juce::Label factoryCaption;
    juce::Label sectionCaption;
    juce::Label statusLabel;
    juce::ComboBox modeBox;
    juce::ComboBox factoryBox;
    juce::ComboBox groupBox;
    std::array<juce::TextButton, soundLabPadCount> padButtons;
    juce::TextButton auditionButton;
    juce::TextButton savePresetButton;
    juce::TextButton loadPresetButton;
    // The last patch seen in each of the four modes, indexed by mode, so switching back to a mode
    // restores how it was left; an empty entry falls back to that mode's factory patch.
    std::array<std::optional<SoundLabPatch>, 4> modeMemory;
    juce::Viewport viewport;
    juce::Component content;
    // Recreated as a whole by rebuildControls; each Control is a child of content, the viewport's
    // viewed component.
    std::vector<std::unique_ptr<Control>> controls;
    // The file dialog of the pending save or load (shell/AsyncDialogs.h); a new one replaces it.
    std::unique_ptr<PendingFileDialog> chooser;
    // heldAuditionNote is -1 while the audition button holds nothing; shownMode is -1 until the
    // first rebuild.
    int selectedPad = 0;
    int heldAuditionNote = -1;
    int shownMode = -1;
};

std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (const juce::Displays::Display* display =
            juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}

int modeOf(const SoundLabPatch& patch)
{
    const auto mode = patch.values.find("mode");
    // A patch whose values lack "mode" counts as mode 1, the 808.
    return mode != patch.values.end() ? static_cast<int>(mode->second) : 1;
}

SoundLabEditor::SoundLabEditor(AISynthProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit)
    , synth(processorToEdit)
{
    // In a program without the desktop (a plug-in host) the first editor sets the appearance up.
    if (!desktopOwnsAppearance())
        initialiseAppearance(appearance, juce::Desktop::getInstance().isDarkModeActive(), false);

    setLookAndFeel(&lookAndFeel);
    StudioLookAndFeel::applyPalette(lookAndFeel);
    setResizable(true, true);
    // The size and its limits come from the primary display's user area.
    const SoundLabEditorSize size = soundLabEditorSize(primaryUserArea());
    setResizeLimits(size.minimumWidth, size.minimumHeight, size.maximumWidth, size.maximumHeight);
    setSize(size.width, size.height);
    setOpaque(true);

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &titleLabel, &subtitleLabel, &pitchLabel, &modeCaption, &factoryCaption, &sectionCaption,
             &statusLabel, &modeBox, &factoryBox, &groupBox, &auditionButton, &savePresetButton,
             &loadPresetButton, &viewport })
        addAndMakeVisible(child);

    // Ids by which tests and self-checks find the widgets.
    titleLabel.setComponentID("title");
    pitchLabel.setComponentID("pitch");
    sectionCaption.setComponentID("section-caption");
    statusLabel.setComponentID("status");
    modeBox.setComponentID("mode");
    factoryBox.setComponentID("factory-sound");
    groupBox.setComponentID("group");
    auditionButton.setComponentID("audition");
    savePresetButton.setComponentID("save-preset");
    loadPresetButton.setComponentID("load-preset");

    titleLabel.setText("QUILLVANE VUZUZ ODI", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(25.0f, juce::Font::bold));
    subtitleLabel.setText(featureLine, juce::dontSendNotification);
    subtitleLabel.setFont(juce::Font(12.0f, juce::Font::plain));
    modeCaption.setText("MODE", juce::dontSendNotification);
    factoryCaption.setText("FACTORY SOUND", juce::dontSendNotification);
    for (juce::Label* caption : { &modeCaption, &factoryCaption })
        caption->setFont(juce::Font(11.0f, juce::Font::bold));
    sectionCaption.setFont(juce::Font(12.0f, juce::Font::bold));
    pitchLabel.setFont(juce::Font(12.0f, juce::Font::plain));
    pitchLabel.setColour(juce::Label::textColourId, role(palette::warning));
    statusLabel.setText(firstStatus, juce::dontSendNotification);
    statusLabel.setFont(juce::Font(12.0f, juce::Font::plain));
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    statusLabel.setMinimumHorizontalScale(1.0f);

    modeBox.setName("Instrument mode");
    factoryBox.setName("Factory sound");
    groupBox.setName("Live parameter group");
    groupBox.setTooltip("Navigate every synthesis parameter. Page changes never alter the sound.");
    groupBox.addItemList({ "Quick controls", "Oscillators / source", "Pitch / glide", "Filter / drive",
                           "Envelopes", "Motion / mix", "All parameters" },
                         1);
    groupBox.setSelectedId(1, juce::dontSendNotification);
    groupBox.onChange = [this] { onGroupChanged(); };
    auditionButton.setButtonText("Hold: Audition");
    auditionButton.setTooltip("Hold to audition the current patch. Release stops the audition voice.");
    savePresetButton.setButtonText("Save preset...");
    loadPresetButton.setButtonText("Load preset...");

    const SoundLabPatch patch = synth.currentPatch();
    // The starting patch is remembered under its own mode (clamped to 0 to 3), so leaving and
    // coming back to that mode restores it.
    modeMemory[static_cast<std::size_t>(std::clamp(modeOf(patch), 0, 3))] = patch;
    modeBox.addItemList({ "Drums / 16 pads", "808", "Bass", "Synth" }, 1);
    for (int index = 0; index < factoryCount; ++index)
        factoryBox.addItem(juce::String::fromUTF8(makeSoundLabFactoryPatch(index).name.c_str()), index + 1);

    modeBox.onChange = [this] { onModeChanged(); };
    factoryBox.onChange = [this] { onFactorySoundChanged(); };
    auditionButton.onStateChange = [this] { onAuditionStateChanged(); };
    for (int pad = 0; pad < padCount; ++pad)
    {
        juce::TextButton& button = padButtons[static_cast<std::size_t>(pad)];
        const juce::String name = soundLabDrumPadNames()[static_cast<std::size_t>(pad)];
        const juce::String midi = "MIDI " + juce::String(firstPadNote + pad);
        addAndMakeVisible(button);
        button.setButtonText(name);
        // The accessible name joins the pad's drum name with its MIDI note, e.g. note 36 for pad
        // 0.
        button.setName(name + utf8(" \xc2\xb7 ") + midi);
        button.setComponentID("pad." + juce::String(pad));
        button.setTooltip(midi +
                          utf8(" \xc2\xb7 Select this pad and hold to audition. Its live controls appear "
                               "below."));
        // Each callback captures its own pad index by value.
        button.onStateChange = [this, pad] { onPadStateChanged(pad); };
    }
    savePresetButton.onClick = [this] { openSavePresetChooser(); };
    loadPresetButton.onClick = [this] { openLoadPresetChooser(); };

    viewport.setName("Live synthesis parameters");
    viewport.setComponentID("live-parameters");
    // False: the viewport does not own content, which is a member of the editor.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);

    // rebuildControls sets shownMode and fills the grid before the other refreshes read it; the
    // timer then repeats the refreshes every 100 ms.
    rebuildControls();
    refreshModeLock();
    refreshPitch(-1);
    refreshAppearance();
    startTimerHz(10);
}

SoundLabEditor::~SoundLabEditor()
{
    // The timer stops first so no tick can rebuild the grid or start a note during teardown;
    // stopAudition then releases every note the editor may hold.
    stopTimer();
    stopAudition();
    // No button calls back into the editor while its members go (a held button releases as it
    // is destroyed).
    auditionButton.onStateChange = nullptr;
    for (juce::TextButton& button : padButtons)
        button.onStateChange = nullptr;
    // content is detached from the viewport, and the look-and-feel from the editor, before those
    // members are destroyed.
    viewport.setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
    // The pending dialog goes before the rest; its callback holds a SafePointer and would find the
    // editor gone anyway.
    chooser.reset();
    // Each Control's destructor closes its open gesture while the editor is still whole.
    controls.clear();
}

void SoundLabEditor::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
}

void SoundLabEditor::rebuildControls()
{
    // Old cells go first, each ending its gesture and leaving content, before new ones are made
    // for the new patch.
    controls.clear();
    const SoundLabPatch patch = synth.currentPatch();
    showPatchName(patch);
    shownMode = modeOf(patch);
    // No notification, so showing the mode does not run onModeChanged.
    modeBox.setSelectedId(shownMode + 1, juce::dontSendNotification);
    const bool drums = shownMode == drumsMode;
    for (juce::TextButton& button : padButtons)
        button.setVisible(drums);

    // Items 4 and 6 are renamed per mode; the page selection itself is unchanged.
    groupBox.changeItemText(4, drums ? "Tone / noise / drive" : "Filter / drive");
    groupBox.changeItemText(6, drums ? "Mix / choke" : "Motion / mix");
    const juce::String pad =
        drums ? juce::String(soundLabDrumPadNames()[static_cast<std::size_t>(selectedPad)]) + " / "
              : juce::String();
    // In drum mode the caption leads with the selected pad's name and a slash, then the
    // live-controls title and the page's text.
    sectionCaption.setText(pad + utf8("LIVE CONTROLS \xc2\xb7 ") + groupBox.getText(),
                           juce::dontSendNotification);

    const int group = groupBox.getSelectedId();
    for (juce::AudioProcessorParameter* parameter : synth.getParameters())
    {
        auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*>(parameter);
        // Only float parameters are shown, and only those soundLabShowsParameter accepts for this
        // mode, pad and page.
        if (floatParameter == nullptr ||
            !soundLabShowsParameter(floatParameter->getParameterID().toStdString(), drums, selectedPad,
                                    group))
            continue;
        auto control = std::make_unique<Control>(*floatParameter);
        content.addAndMakeVisible(*control);
        controls.push_back(std::move(control));
    }
    colourPadButtons(padButtons, selectedPad);
    // resized lays the new cells out in the grid; applyThemeColours then colours them.
    resized();
    applyThemeColours(content);
}

void SoundLabEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int c = w - 36;
    titleLabel.setBounds(30, 14, w - 320, 33);
    subtitleLabel.setBounds(30, 48, w - 60, 21);
    savePresetButton.setBounds(w - 270, 18, 120, 30);
    loadPresetButton.setBounds(w - 140, 18, 122, 30);
    modeCaption.setBounds(18, 78, 200, 19);
    modeBox.setBounds(18, 99, 205, 30);
    factoryCaption.setBounds(239, 78, 300, 19);
    factoryBox.setBounds(239, 99, 300, 30);
    auditionButton.setBounds(w - 168, 99, 150, 30);
    pitchLabel.setBounds(18, 130, c, 24);
    const bool drums = shownMode == drumsMode;
    // Pads sit in rows of eight, 35 px apart from y 174. Example: w 1000 gives c 964, so columns
    // are 120 px apart and each button is 115 wide.
    if (drums)
        for (int pad = 0; pad < padCount; ++pad)
            padButtons[static_cast<std::size_t>(pad)].setBounds(18 + (c / 8) * (pad % 8),
                                                                174 + 35 * (pad / 8), c / 8 - 5, 30);
    // The grid's caption row sits below the pads in drum mode (y 250) and directly under the pitch
    // readout otherwise (y 174).
    const int d = drums ? 250 : 174;
    sectionCaption.setBounds(18, d, w - 328, 30);
    groupBox.setBounds(w - 298, d, 280, 30);
    // Example: h 700 in drum mode gives a viewport at y 286 that is 342 tall; it is never less
    // than 80.
    viewport.setBounds(15, d + 36, w - 30, std::max(h - d - 108, 80));
    statusLabel.setBounds(18, h - 64, c, 56);

    // 18 px are kept for the vertical scroll bar. Example: w 1000 gives a 970 wide viewport, f 952
    // and 3 columns 317 apart with cells 309 wide; 10 controls take 4 rows, 368 high.
    const int f = viewport.getWidth() - 18;
    const int columns = w < 1050 ? columnsBelow1050 : columnsFrom1050;
    const int count = static_cast<int>(controls.size());
    content.setSize(f, (count + columns - 1) / columns * rowHeight);
    for (int i = 0; i < count; ++i)
        controls[static_cast<std::size_t>(i)]->setBounds(
            (f / columns) * (i % columns), rowHeight * (i / columns), f / columns - 8, cellHeight);
}

void SoundLabEditor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(role(palette::windowBackground));
    g.setColour(role(palette::panel));
    // The bands follow resized's layout: header to y 158, under the pitch readout, and footer from
    // h - 64, where the status label starts; the lines drawn below mark the same edges.
    g.fillRect(0, 0, w, 158);
    g.fillRect(0, h - 64, w, 64);
    g.setColour(role(palette::raisedSurface));
    g.fillRect(0, 0, w, 72);
    g.setColour(role(palette::accent));
    g.fillRoundedRectangle(18.0f, 20.0f, 4.0f, 36.0f, 2.0f);
    g.setColour(role(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    for (const int y : { 72, 158, h - 64 })
        g.drawHorizontalLine(y, 0.0f, static_cast<float>(w));
}

void SoundLabEditor::timerCallback()
{
    // The order matters: controls follow before the mode check, and the pitch readout comes last
    // so it describes a grid rebuilt this tick.
    refreshAppearance();
    refreshModeLock();
    for (const auto& control : controls)
        control->follow();
    const SoundLabPatch patch = synth.currentPatch();
    showPatchName(patch);
    if (modeOf(patch) != shownMode)
    {
        // Automation or the host changed the mode: what the audition holds belongs to the old sound.
        stopAudition();
        rebuildControls();
    }
    refreshPitch(synth.lastPlayedNote());
}

void SoundLabEditor::showPatchName(const SoundLabPatch& patch)
{
    const juce::String name = juce::String::fromUTF8(patch.name.c_str());
    // Set only on change, so the 10 Hz tick does not touch the list every time; the text shows
    // only while the list's selection is 0.
    if (factoryBox.getTextWhenNothingSelected() != name)
        factoryBox.setTextWhenNothingSelected(name);
}

void SoundLabEditor::refreshPitch(int note)
{
    const std::string readout = describeSoundLabPitch(synth.currentPatch(), selectedPad, note);
    pitchLabel.setText(juce::String::fromUTF8(readout.c_str()), juce::dontSendNotification);
}

void SoundLabEditor::refreshAppearance()
{
    // The poll runs every tick; the recolouring below runs only when appearanceGeneration has
    // changed.
    pollSystemAppearance(lastSystemPoll);
    const std::uint64_t generation = appearanceGeneration();
    if (generation == lastAppearanceGeneration)
        return;
    lastAppearanceGeneration = generation;

    StudioLookAndFeel::applyPalette(lookAndFeel);
    for (const auto& control : controls)
        control->nameLabel.setColour(juce::Label::textColourId, role(palette::text));
    colourPadButtons(padButtons, selectedPad);
    titleLabel.setColour(juce::Label::textColourId, role(palette::text));
    for (juce::Label* label :
         { &subtitleLabel, &statusLabel, &modeCaption, &factoryCaption, &sectionCaption })
        label->setColour(juce::Label::textColourId, role(palette::secondaryText));
    pitchLabel.setColour(juce::Label::textColourId, role(palette::warning));
    getProperties().set(theme::appearanceRevision, static_cast<juce::int64>(generation));
    applyThemeColours(*this);
    repaint();
}

void SoundLabEditor::refreshModeLock()
{
    const bool locked = synth.isDrumModeLocked();
    // Setters are called only when the state differs. Example: locked with the list enabled calls
    // setEnabled(false), and later ticks call nothing.
    if (modeBox.isEnabled() == locked)
        modeBox.setEnabled(!locked);
    // While locked, only factory items 1 and 2 stay enabled, matching the refusal in
    // onFactorySoundChanged.
    for (int id = 3; id <= factoryCount; ++id)
        if (factoryBox.isItemEnabled(id) == locked)
            factoryBox.setItemEnabled(id, !locked);
    const juce::String tip = locked ? lockedModeTip : modeTip;
    if (modeBox.getTooltip() != tip)
        modeBox.setTooltip(tip);
}

void SoundLabEditor::stopAudition()
{
    // Releases the button-held note and then every pad note, because pad presses start notes that
    // heldAuditionNote does not record.
    if (heldAuditionNote >= 0)
        synth.setAuditionNote(heldAuditionNote, false);
    heldAuditionNote = -1;
    for (int note = firstPadNote; note < firstPadNote + padCount; ++note)
        synth.setAuditionNote(note, false);
}

void SoundLabEditor::onModeChanged()
{
    if (synth.isDrumModeLocked())
    {
        // The list is put back on drums without a notification, so this handler is not run again.
        modeBox.setSelectedId(drumsMode + 1, juce::dontSendNotification);
        setStatus("This shared kit stays in Drum mode while its pad tracks are connected.");
        return;
    }
    const int mode = modeBox.getSelectedId() - 1;
    // Id 0 (nothing selected) gives -1 and is ignored.
    if (mode < 0 || mode > 3)
        return;
    stopAudition();
    const SoundLabPatch current = synth.currentPatch();
    // The patch being left is remembered under its own mode before the new one is applied.
    modeMemory[static_cast<std::size_t>(std::clamp(modeOf(current), 0, 3))] = current;
    const std::optional<SoundLabPatch>& remembered = modeMemory[static_cast<std::size_t>(mode)];
    // A mode without a remembered patch takes factory patch 2 * mode, e.g. mode 2 takes patch 4
    // (list item 5).
    synth.applyPatch(remembered ? *remembered : makeSoundLabFactoryPatch(2 * mode));
    // Clearing the factory selection makes the list show the sounding patch's name.
    factoryBox.setSelectedId(0, juce::dontSendNotification);
    setStatus("Mode ready. Shape the sound with the live controls or choose a preset.");
    rebuildControls();
}

void SoundLabEditor::onFactorySoundChanged()
{
    const int id = factoryBox.getSelectedId();
    if (id <= 0)
        return;
    // Ids above 2 are refused while the drum mode is locked.
    if (synth.isDrumModeLocked() && id > 2)
    {
        factoryBox.setSelectedId(0, juce::dontSendNotification);
        setStatus("Choose a drum kit preset while separate pad tracks are connected.");
        return;
    }
    stopAudition();
    synth.applyPatch(makeSoundLabFactoryPatch(id - 1));
    setStatus("Factory patch loaded. All parameters remain editable.");
    rebuildControls();
}

void SoundLabEditor::onAuditionStateChanged()
{
    // onStateChange also fires on hover changes, so only down and not down are told apart; the
    // held note guards against a second down.
    if (auditionButton.getState() == juce::Button::buttonDown)
    {
        if (heldAuditionNote >= 0)
            return;
        const SoundLabPatch patch = synth.currentPatch();
        // In drum mode the selected pad's note sounds, otherwise the patch's root value as a MIDI
        // note.
        const int note = modeOf(patch) == drumsMode ? firstPadNote + selectedPad
                                                    : static_cast<int>(patch.values.at("root"));
        heldAuditionNote = note;
        synth.setAuditionNote(note, true);
    }
    else if (heldAuditionNote >= 0)
    {
        synth.setAuditionNote(heldAuditionNote, false);
        heldAuditionNote = -1;
    }
}

void SoundLabEditor::onPadStateChanged(int pad)
{
    const int note = firstPadNote + pad;
    // Any state other than down (over or normal) releases the pad's note.
    if (padButtons[static_cast<std::size_t>(pad)].getState() != juce::Button::buttonDown)
    {
        synth.setAuditionNote(note, false);
        return;
    }
    // A newly selected pad first gets its own controls and pitch readout, then sounds.
    if (pad != selectedPad)
    {
        selectedPad = pad;
        rebuildControls();
        refreshPitch(synth.lastPlayedNote());
    }
    synth.setAuditionNote(note, true);
}

void SoundLabEditor::onGroupChanged()
{
    rebuildControls();
    // A new page starts scrolled to the top.
    viewport.setViewPosition(0, 0);
}

HoverHelpText SoundLabEditor::hoverHelpFor(const juce::Component& hovered)
{
    HoverHelpText help;
    // The first cell whose tree contains the hovered component gives the help; anywhere else gets
    // the editor's help with the pitch readout as its value.
    for (const auto& control : controls)
        if (isHoveredWithin(hovered, *control))
        {
            help.title = control->parameter.getName(100);
            help.description = controlHelp;
            help.valueText = control->valueText();
            return help;
        }
    help.title = "Quillvane Vuzuz Odi";
    help.description = editorHelp;
    help.valueText = pitchLabel.getText();
    return help;
}

juce::File documentsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

void SoundLabEditor::openSavePresetChooser()
{
    // The answer comes from the message loop later; by then the editor may be gone.
    chooser = asyncDialogs().chooseFile(
        { "Save Vuzuz Odi preset", documentsFolder().getChildFile("Vuzuz Odi.plvpreset"), "*.plvpreset",
          true },
        [editor = juce::Component::SafePointer<SoundLabEditor>(this)](const juce::File& file)
        {
            // A default-constructed File counts as no choice, so nothing is saved.
            if (editor != nullptr && file != juce::File())
                editor->savePreset(file);
        });
}

void SoundLabEditor::openLoadPresetChooser()
{
    chooser = asyncDialogs().chooseFile(
        { "Load Vuzuz Odi preset", documentsFolder(), "*.plvpreset", false },
        [editor = juce::Component::SafePointer<SoundLabEditor>(this)](const juce::File& file)
        {
            // Same checks as for saving: nothing happens if the editor is gone or no file came
            // back.
            if (editor != nullptr && file != juce::File())
                editor->loadPreset(file);
        });
}

void SoundLabEditor::savePreset(const juce::File& file)
{
    try
    {
        juce::MemoryBlock state;
        synth.getStateInformation(state);
        // Any exception from reading the state or writing the file becomes the status message
        // below.
        writePresetFile(file, state);
        setStatus("Preset saved with its complete synthesis settings.");
    }
    catch (const std::exception&)
    {
        setStatus("Preset could not be saved. Choose a writable location.");
    }
}

void SoundLabEditor::loadPreset(const juce::File& file)
{
    juce::MemoryBlock bytes;
    try
    {
        // Too large, growing, not a regular file (a pipe never blocks the window), or unreadable.
        bytes = readPresetFile(file);
    }
    catch (const std::exception&)
    {
        setStatus("Preset cannot be read.");
        return;
    }
    try
    {
        // Notes are released before the state is replaced; a failure while applying the state is
        // shown with its own message and the grid is not rebuilt.
        stopAudition();
        synth.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    }
    catch (const std::exception& failure)
    {
        setStatus(juce::String::fromUTF8(failure.what()));
        return;
    }
    // The factory selection is cleared so the list shows the restored patch's name, and the grid
    // is rebuilt from the new state.
    factoryBox.setSelectedId(0, juce::dontSendNotification);
    rebuildControls();
    setStatus("Vuzuz Odi preset restored.");
}

} // namespace

juce::AudioProcessorEditor* createSoundLabEditor(AISynthProcessor& processor)
{
    // The caller owns the returned editor, as JUCE expects of an editor factory.
    return new SoundLabEditor(processor);
}

} // namespace quillvane
