#pragma once

#include "instruments/editors/EditorWidgets.h"
#include "instruments/editors/HoverHelp.h"
#include "instruments/editors/StudioInputGainSetup.h"
#include "instruments/editors/StudioReductionMeter.h"
#include "shell/StudioLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

class PendingFileDialog;
struct FileDialogRequest;
class StudioParameterControl;

// The one editor of the built-in instruments (Drum Synth, Poly Synth, FM Keys) and the ten stock
// effects. It is not drawn per processor: it reads the processor's float parameters and builds a
// control for each (StudioParameterControl) in a scrolling grid under a fixed header, and the
// processor's short kind ("drumsynth", "compressor", ...) decides the rest: size, feature line,
// section tabs or drum pads, which parameters show, in what order, under which caption, and when
// they are inactive (instruments/editors/StudioEditorTexts.h).
//
// The header holds the factory presets with previous and next, Initialize, an A/B comparison,
// preset files, the sound engine choice, and either the instrument's output level, the
// compressor's and limiter's gain-reduction meter, or a line of help. A 15 Hz status pass keeps
// every widget in step with the processor, whoever changed it.
//
// Every edit reaches the processor through its parameters with host notification inside
// balanced change gestures, one per user action (a knob drag holds one from press to release;
// a preset load, A/B switch or Initialize brings one per changed parameter). The live editor
// window saves only while no gesture is open, so a control or the output slider destroyed in the
// middle of a drag ends its gesture first. A preset file load is a state load, like a host's.
//
// The editor holds the processor by reference and never owns it; message thread only.
class StudioEditor final : public juce::AudioProcessorEditor,
                           public StudioHoverHelpProvider,
                           public juce::Timer
{
public:
    StudioEditor(juce::AudioPluginInstance& processor, std::string kind,
                 std::function<void(int, bool)> padAudition, std::function<float()> gainReductionSource);
    ~StudioEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    [[nodiscard]] HoverHelpText hoverHelpFor(const juce::Component& hovered) override;
    // Follows the appearance, then runs the status pass.
    void timerCallback() override;

    // A limiter's editor can edit the input gain of a stock compressor placed before it (its
    // "makeup" parameter, 0 to +24 dB, usable while that insert stays at ratio 1 and mix 100 %),
    // or offer to add such an insert through `addInputGain`, which runs later from the message
    // loop and never once the editor is gone. Every call starts afresh; other kinds ignore it.
    //
    // The editor keeps a plain pointer to the insert: whoever links one clears the link
    // (setLinkedInputGain(nullptr, {})) before removing that insert, and deletes the editor
    // before the insert's node.
    void setLinkedInputGain(juce::AudioPluginInstance* insert, std::function<void()> addInputGain);

    // The status pass: every control follows its parameter and its inactive state, the output
    // slider and engine box follow theirs, the meter takes its reading, and the status line says
    // whether the live values still match the last loaded or saved state.
    void refreshStatus();
    // Re-colours once per change of the process appearance; without the desktop, also follows
    // the system's dark mode (polled at most once a second).
    void refreshAppearance();

    // Why a parameter has no effect with the processor's current values (empty while active),
    // and a parameter's plain value by id (0 when the processor has no such float parameter).
    [[nodiscard]] juce::String inactiveReasonFor(std::string_view parameterId) const;
    [[nodiscard]] double parameterValue(std::string_view parameterId) const;

    [[nodiscard]] const std::string& getKind() const noexcept { return kind; }
    [[nodiscard]] int getSelectedPad() const noexcept { return selectedPad; }
    [[nodiscard]] int getSelectedSection() const noexcept { return selectedSection; }
    [[nodiscard]] bool isShowingB() const noexcept { return showingB; }
    // The parameter controls of the current section or pad, in grid order (after any linked
    // input gain control).
    [[nodiscard]] const std::vector<std::unique_ptr<StudioParameterControl>>& getControls() const noexcept
    {
        return controls;
    }
    [[nodiscard]] StudioParameterControl* getLinkedInputGainControl() const noexcept
    {
        return linkedInputGainControl.get();
    }

private:
    using Values = std::vector<float>;

    void setUpOutput();
    void setUpPresetRow();
    void setUpSections();
    void setUpPads();
    void rebuild();
    void layOutGrid();
    void onPadStateChanged(int pad);
    void onEngineChosen();
    void onOutputValueChanged();
    void endOutputDrag();

    [[nodiscard]] Values captureNormalisedValues() const;
    void applyNormalisedValues(const Values& values);
    void loadSelectedFactoryPreset();
    void switchABState();
    void initialiseParameters();
    void openPresetDialog(const FileDialogRequest& request, void (StudioEditor::*chosen)(const juce::File&));
    void savePresetFile();
    void loadPresetFile();
    void presetFileChosenForSaving(const juce::File& file);
    void presetFileChosenForLoading(const juce::File& file);
    void takeGainReductionReading();
    [[nodiscard]] juce::String linkedInputGainReason() const;
    [[nodiscard]] juce::String outputText(double value) const;

    // Appearance follow-up: the generation last applied (all bits set: none yet) and when the
    // system's dark mode was last asked (high-resolution milliseconds).
    std::uint64_t lastAppearanceGeneration = std::numeric_limits<std::uint64_t>::max();
    double lastSystemPoll = 0.0;
    StudioLookAndFeel lookAndFeel;

    // The processor (not owned). JUCE's editor base already names its reference `processor`.
    juce::AudioPluginInstance& instance;
    // The processor's float parameters by id (the last of an id wins).
    std::map<std::string, juce::AudioParameterFloat*, std::less<>> parametersById;
    std::string kind;
    std::function<void(int, bool)> padAudition;
    std::function<float()> gainReductionSource;

    StudioReductionMeter meter;
    juce::Label helpLabel;
    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::Label statusLabel;
    juce::Label sectionCaption;
    juce::Label outputLabel;
    juce::Slider outputSlider;
    juce::AudioParameterFloat* masterParameter = nullptr;
    bool outputDragging = false;
    juce::ComboBox presetBox;
    juce::ComboBox engineBox;
    FollowedChoice shownEngine { engineBox };
    juce::TextButton previousPresetButton;
    juce::TextButton nextPresetButton;
    juce::TextButton abButton;
    juce::TextButton initializeButton;
    juce::TextButton savePresetButton;
    juce::TextButton loadPresetButton;
    std::array<juce::TextButton, 3> sectionButtons;
    std::array<juce::TextButton, 16> padButtons;
    juce::Viewport viewport;
    juce::Component content;
    // The file dialog of the pending save or load (shell/AsyncDialogs.h); a new one replaces it.
    std::unique_ptr<PendingFileDialog> chooser;

    Values snapshotA;
    Values snapshotB;
    Values referenceValues;
    bool showingB = false;
    bool engineBoxUpdating = false;
    int selectedPad = 0;
    int selectedSection = 0;
    std::vector<std::string> factoryPresetIds;
    std::vector<std::unique_ptr<StudioParameterControl>> controls;

    std::unique_ptr<StudioParameterControl> linkedInputGainControl;
    juce::AudioPluginInstance* linkedInputGain = nullptr;
    StudioInputGainSetup inputGainSetup;
    std::function<void()> addInputGain;
};

} // namespace quillvane
