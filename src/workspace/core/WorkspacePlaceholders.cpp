// The parts of the Workspace that later work builds, in the form a Workspace without them has:
// the timer only counts its ticks, keys and dropped files are not taken, track rows open no
// menus, and the window shows its hosted components in a plain provisional arrangement, with a
// top row of the transport, undo and redo, the project's name and the selected track's switches. Each
// part leaves this file when it is built for real.

#include "workspace/core/Workspace.h"

#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "document/generators/MusicalScales.h"
#include "document/mixer/MixerValues.h"
#include "document/patterns/PatternPlayback.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

constexpr int topBarHeight = 48;
constexpr int statusHeight = 28;
constexpr int rulerHeight = 26;
constexpr int trackListWidth = 200;
constexpr int gap = 6;
constexpr int brandWidth = 210;

} // namespace

// The Song the engine plays. Pattern playback cannot be switched on in this build; when it is,
// the pattern plays on its own through patternPlaybackSong, without the completion the live
// keyboard's playback brings.
Song Workspace::engineSong() const
{
    if (!patternPlayback)
        return documentSession.song();
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    if (pattern == nullptr)
        throw std::runtime_error("Select a MIDI pattern to audition.");
    const Song& song = documentSession.song();
    std::string reference;
    if (const Track* track = selectedTrack())
        for (const auto& clip : track->midiClips)
            if (clip.patternId == pattern->id && (reference.empty() || clip.id == selectedClipId))
                reference = clip.id;
    return patternPlaybackSong(song, selectedTrackIndex, pattern->id, reference);
}

// No plug-in window can be open in this build, so a failed save of plug-in window changes has
// another cause; the prompt that resolves an uncaptured change arrives with those windows.
void Workspace::resolveUncapturedPluginEdit(const juce::String&, std::function<void()>)
{
    if (!engine.hasUnsavedPluginEditorChanges())
        throw std::runtime_error("A plug-in could not save its current settings.");
    throw std::runtime_error("Plug-in change not saved. Close the plug-in window, then try again.");
}

// The editors' content follows the song through refresh until the zoom controls arrive.
void Workspace::updateContentSizes() {}

// There is no start page in this build.
void Workspace::showStartPage(bool) {}

void Workspace::timerCallback()
{
    ++tickCount;
}

void Workspace::handleNoteOn(juce::MidiKeyboardState*, int, int, float) {}

void Workspace::handleNoteOff(juce::MidiKeyboardState*, int, int, float) {}

bool Workspace::isInterestedInFileDrag(const juce::StringArray&)
{
    return false;
}

void Workspace::filesDropped(const juce::StringArray&, int, int) {}

void Workspace::selectTrack(int) {}

void Workspace::showTrackFolderMenu(const std::string&) {}

void Workspace::showTrackMenu() {}

void Workspace::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
    auto bar = getLocalBounds().removeFromTop(topBarHeight);
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRect(bar);
    g.setColour(opaquePaletteColour(palette::subtleLine));
    g.fillRect(bar.removeFromBottom(1));
    if (logo.isValid())
        g.drawImage(logo, juce::Rectangle<float>(12.0f, 8.0f, 32.0f, 32.0f),
                    juce::RectanglePlacement::centred);
    g.setColour(opaquePaletteColour(palette::text));
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText("Quillvane", 54, 8, 160, 32, juce::Justification::centredLeft);
}

void Workspace::resized()
{
    layOutProvisionally();
}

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
    loopToggle.onClick = [this]
    {
        loopEnabled = loopToggle.getToggleState();
        attempt([this] { syncTransport(); });
    };
    clickToggle.onClick = [this] { attempt([this] { syncTransport(); }); };
    trackChooser.onChange = [this]
    {
        if (trackChooser.getSelectedId() > 0)
            selectedTrackIndex = trackChooser.getSelectedId() - 1;
        attempt([this] { refresh(); });
    };
    // A mixer switch of the selected track as one edit; the views then show what the document
    // holds, also when the edit was refused or not allowed.
    const auto mixSwitch = [this](juce::ToggleButton& toggle, MixParameter parameter)
    {
        return [this, &toggle, parameter]
        {
            if (const Track* track = selectedTrack())
            {
                const std::string id = track->id;
                const double value = toggle.getToggleState() ? 1.0 : 0.0;
                edit([&](Song& song) { applyMixValue(song, mixerChannelState(song, id), parameter, value); });
            }
            attempt([this] { refresh(); });
        };
    };
    muteToggle.onClick = mixSwitch(muteToggle, MixParameter::mute);
    soloToggle.onClick = mixSwitch(soloToggle, MixParameter::solo);

    projectNameLabel.setJustificationType(juce::Justification::centredLeft);
    projectNameLabel.setFont(juce::Font(15.0f, juce::Font::bold));
    for (auto* control : std::initializer_list<juce::Component*> {
             &undoButton, &redoButton, &playButton, &stopButton, &loopToggle, &clickToggle, &projectNameLabel,
             &trackChooser, &muteToggle, &soloToggle, &instrumentButton, &addEffectButton })
        addAndMakeVisible(control);
}

void Workspace::layOutProvisionally()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop(topBarHeight).reduced(gap, 10);
    bar.removeFromLeft(brandWidth);
    const auto place = [&bar](juce::Component& control, int width)
    {
        control.setBounds(bar.removeFromLeft(std::min(width, std::max(bar.getWidth(), 0))));
        bar.removeFromLeft(gap);
    };
    place(undoButton, 32);
    place(redoButton, 32);
    place(playButton, 64);
    place(stopButton, 64);
    place(loopToggle, 70);
    place(clickToggle, 70);
    place(projectNameLabel, 300);
    place(trackChooser, 180);
    place(muteToggle, 70);
    place(soloToggle, 70);
    place(instrumentButton, 170);
    place(addEffectButton, 110);
    statusLine.setBounds(area.removeFromBottom(statusHeight).reduced(10, 2));
    area.reduce(gap, gap);

    browser->setVisible(browserVisible);
    if (browserVisible)
    {
        browser->setBounds(area.removeFromLeft(std::min(browserWidth, area.getWidth() / 2)));
        area.removeFromLeft(gap);
    }
    loopRuler->setBounds(area.removeFromTop(rulerHeight).withTrimmedLeft(trackListWidth + gap));
    area.removeFromTop(gap);
    // The track list has no rows until the timeline builds them; its frame shows where they go.
    trackList.setColour(juce::ListBox::outlineColourId, opaquePaletteColour(palette::subtleLine));
    trackList.setOutlineThickness(1);
    trackList.setBounds(area.removeFromLeft(std::min(trackListWidth, area.getWidth())));
    area.removeFromLeft(gap);
    timelineViewport.setBounds(area);
    timeline->setSize(std::max(area.getWidth(), 0), std::max(area.getHeight(), 0));
    pianoRoll->setSize(std::max(area.getWidth(), 0), pianoRoll->getHeight());
}

} // namespace quillvane::desktop
