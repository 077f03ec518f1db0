// The parts of the Workspace that later work builds, in the form a Workspace without them has:
// the commands the main-menu dispatcher calls do nothing. Each part leaves this file when it is
// built for real.

#include "workspace/core/Workspace.h"

#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "delivery/audio/AudioExportPreset.h"
#include "document/generators/MusicalScales.h"
#include "document/mixer/MixerValues.h"
#include "document/model/Song.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
// Recent MIDI, the recording windows and the edit commands.
void Workspace::showRecentMidi() {}
void Workspace::showRecordingSetup() {}
void Workspace::showRecordingTakeEditor(const std::string&) {}
void Workspace::saveRetainedRecordingRecovery() {}

void Workspace::setUpProvisionalControls()
{
    tempoSlider.setRange(4.0, 1'000.0, 0.01);
    levelSlider.setRange(0.0, 2.0);
    panSlider.setRange(-1.0, 1.0);
    tempoModeChooser.addItem("Fixed", 1);
    tempoModeChooser.addItem("Tempo Map", 2);
    tempoCurveChooser.addItem("Step", 1);
    tempoCurveChooser.addItem("Linear", 2);
    tempoCurveChooser.addItem("Smooth", 3);
    for (std::size_t i = 0; i < pitchClassNames.size(); ++i)
        keyChooser.addItem(juce::String(std::string(pitchClassNames[i])), static_cast<int>(i) + 1);
    const auto scales = builtinScales();
    for (std::size_t i = 0; i < scales.size(); ++i)
        scaleChooser.addItem(juce::String(std::string(scales[i].displayName)), static_cast<int>(i) + 1);

    undoButton.setTooltip("Undo");
    redoButton.setTooltip("Redo");
    undoButton.onClick = [this] { applyHistory(false); };
    redoButton.onClick = [this] { applyHistory(true); };
    playButton.onClick = [this] { attempt([this] { togglePlayback(); }); };
    stopButton.onClick = [this] { attempt([this] { stopTransport(); }); };
    patternPlaybackButton.onClick = [this] { attempt([this] { setPatternPlayback(true); }); };
    songPlaybackButton.onClick = [this] { attempt([this] { setPatternPlayback(false); }); };
    liveKeyboardButton.onClick = [this] { setKeyboardVisible(!keyboardVisible); };
    audioMidiButton.onClick = [this] { showAudioSettings(); };
    instrumentButton.onClick = [this] { showInstruments(); };
    addEffectButton.onClick = [this] { showEffects(true); };
    effectsButton.onClick = [this] { showEffects(false); };
    recordButton.onClick = [this] { attempt([this] { toggleTrackRecording(); }); };
    loopToggle.onClick = [this] { toggleTimelineLoop(); };
    clickToggle.onClick = [this] { attempt([this] { syncTransport(); }); };
    trackChooser.onChange = [this]
    {
        if (trackChooser.getSelectedId() > 0)
            selectTrack(trackChooser.getSelectedId() - 1);
        attempt([this] { refresh(); });
    };
    // A mixer switch of the selected track as one edit; the views then show what the document
    // holds, also when the edit was refused or not allowed.
    const auto mixSwitch = [this](juce::ToggleButton& toggle, MixParameter parameter)
    {
        return [this, &toggle, parameter]
        {
            if (const Track* track = selectedTrack())
                changeMix(track->id, parameter, toggle.getToggleState() ? 1.0 : 0.0);
            attempt([this] { refresh(); });
        };
    };
    muteToggle.onClick = mixSwitch(muteToggle, MixParameter::mute);
    soloToggle.onClick = mixSwitch(soloToggle, MixParameter::solo);

    projectNameLabel.setJustificationType(juce::Justification::centredLeft);
    projectNameLabel.setFont(juce::Font(15.0f, juce::Font::bold));
    brandLabel.setText("Quillvane", juce::dontSendNotification);

    // The initial states of the timeline controls the layout reads and places; what they do
    // arrives with the toolbar.
    bpmLabel.setText("BPM", juce::dontSendNotification);
    zoomSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    zoomSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    zoomSlider.setRange(0.25, 8.0, 0.05);
    zoomSlider.setValue(1.0, juce::dontSendNotification);
    zoomSlider.setTooltip("Arrangement zoom");
    trackHeightSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    trackHeightSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    trackHeightSlider.setRange(48.0, 240.0, 1.0);
    trackHeightSlider.setValue(trackHeight, juce::dontSendNotification);
    trackHeightSlider.setTooltip("Arrangement track height");
    int id = 1;
    for (const char* bars : { "4 bars", "8 bars", "16 bars", "32 bars" })
        barsVisibleChooser.addItem(bars, id++);
    barsVisibleChooser.setSelectedId(2, juce::dontSendNotification);
    id = 1;
    for (const char* snap : { "1/4 snap", "1/8 snap", "1/16 snap", "1/32 snap" })
        timelineSnapChooser.addItem(snap, id++);
    timelineSnapChooser.setSelectedId(3, juce::dontSendNotification);
}

} // namespace quillvane::desktop
