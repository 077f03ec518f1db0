// The Workspace's 20 Hz tick: it polls what runs without the message thread's help (auditions,
// renders, recent MIDI, recordings and takes, the plug-in scan, the job's progress) and keeps
// the transport controls, the position display, the hover help, the status line and the
// playhead line current. The tick only reads engine atomics and sets texts without
// notification, so it stays cheap while a large song plays; each step that can fail runs in
// its own guard so that the later steps still run.

#include "workspace/core/HoverHelpTarget.h"
#include "workspace/core/PositionDisplay.h"
#include "workspace/core/TickSchedule.h"
#include "workspace/core/TransportTexts.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/dock/HoverHelpReadout.h"
#include "workspace/dock/StartPage.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "document/time/MeterMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <string>

namespace quillvane::desktop
{
namespace
{

void setTextQuietly(juce::Label& label, const juce::String& text)
{
    if (label.getText() != text)
        label.setText(text, juce::dontSendNotification);
}

void setTextQuietly(juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText(text);
}

// A step that runs every second must not raise a box every second: its failure goes to the
// status line only. With `lastShown`, the same failure is written once, so that it does not
// overwrite every other message each second. Returns whether the step failed.
bool runQuietly(Workspace& workspace, const std::function<void()>& step, std::string* lastShown = nullptr)
{
    try
    {
        step();
        return false;
    }
    catch (const std::exception& error)
    {
        if (lastShown == nullptr || showQuietFailure(*lastShown, error.what()))
            workspace.statusLine.setText(juce::String::fromUTF8(error.what()), juce::dontSendNotification);
        return true;
    }
}

void updateHoverHelp(Workspace& workspace)
{
    const juce::MouseInputSource mouse = juce::Desktop::getInstance().getMainMouseSource();
    juce::Component* candidate =
        hoverHelpCandidate(juce::Component::getCurrentlyFocusedComponent(), mouse.getComponentUnderMouse(),
                           mouse.getScreenPosition(), workspace.lastHelpFocus, workspace.lastHelpMouse,
                           workspace.helpFollowsFocus);
    std::array<const juce::Component*, 8> panels {};
    std::transform(workspace.dockPanels.begin(), workspace.dockPanels.end(), panels.begin(),
                   [](const auto& panel) -> const juce::Component* { return panel.get(); });
    if (const auto help = hoverHelpFor(candidate, workspace, panels, workspace.hoverHelpReadout.get()))
        workspace.hoverHelpReadout->setHelp(help->title, help->text);
}

// The quick audio take cannot go on once the engine reloaded its song under it.
void guardQuickTake(Workspace& workspace)
{
    if (workspace.audioRecorder.isRecording() &&
        workspace.engine.diagnostics().loadCount != workspace.quickTakeStreamGeneration)
        workspace.attempt([&workspace] { workspace.toggleAudioRecording(); });
}

// Collects what the engine captured, and ends a MIDI take that a plug-in's latency change cut
// short (the engine's latency identity moved since the take began; a reload alone leaves it):
// the transport stops once, and the take is finished with the interruption noted, even when the
// user does nothing.
void pollLiveCapture(Workspace& workspace)
{
    auto& live = workspace.liveEngine;
    live.pollMidiCapture();
    if (workspace.trackRecording != nullptr)
    {
        workspace.pollTrackRecording();
        return;
    }
    if (live.isMidiTakeActive() &&
        workspace.engine.diagnostics().latencyIdentity != workspace.midiTakeStreamGeneration)
    {
        workspace.midiTakeInterrupted = true;
        if (!workspace.midiTakeStopPending)
        {
            live.requestMidiCaptureStop();
            workspace.midiTakeStopPending = true;
            workspace.engine.stop();
        }
    }
    if (workspace.midiTakeStopPending && !workspace.midiTakeFinishing && live.isRecordingFinished())
        workspace.finishMidiTake();
}

// Whether the transport may be moved: no job, recording, take or closing in the way.
bool transportFree(const Workspace& workspace)
{
    return !workspace.closing && !workspace.jobRunning.load() && workspace.trackRecording == nullptr &&
           !workspace.liveEngine.isMidiTakeActive() && !workspace.midiTakeStopPending &&
           !workspace.audioRecorder.isRecording();
}

void showTempo(Workspace& workspace, double bpm)
{
    auto& slider = workspace.tempoSlider;
    if (!slider.isMouseButtonDown() && !slider.hasKeyboardFocus(true) && slider.getValue() != bpm)
        slider.setValue(bpm, juce::dontSendNotification);
    auto& chooser = workspace.tempoChooser;
    if (!chooser.hasKeyboardFocus(true))
        if (const juce::String text(bpm, 2); chooser.getText() != text)
            chooser.setText(text, juce::dontSendNotification);
}

void updateTransportEnablement(Workspace& workspace, bool focusedPattern)
{
    workspace.countInChooser.setEnabled(workspace.editingAllowed());
    const bool free = transportFree(workspace);
    const std::array<juce::Button*, 5> locate { &workspace.goToStartButton, &workspace.barBackButton,
                                                &workspace.barForwardButton, &workspace.goToEndButton,
                                                &workspace.songPlaybackButton };
    for (juce::Button* button : locate)
        button->setEnabled(free);
    workspace.patternPlaybackButton.setEnabled(free && focusedPattern);
}

} // namespace

// The display follows the focused pattern while pattern playback is on, else the song.
void updatePositionDisplay(Workspace& workspace)
{
    auto& engine = workspace.engine;
    const Song& song = workspace.documentSession.song();
    const MidiPattern* focused = workspace.pianoRoll->focusedPattern();
    const MidiPattern* pattern = workspace.patternPlayback ? focused : nullptr;
    const double seconds = engine.positionSeconds();
    const double bpm = workspace.patternPlaybackBpm;

    std::int64_t ticks = 0;
    double endSeconds = 0.0;
    if (pattern != nullptr)
    {
        const double patternTicks = seconds * 960.0 * bpm / 60.0;
        ticks = std::isfinite(patternTicks)
                    ? static_cast<std::int64_t>(std::clamp(patternTicks, -9.0e18, 9.0e18))
                    : 0;
        endSeconds = static_cast<double>(pattern->length) / 960.0 * 60.0 / bpm;
    }
    else
    {
        ticks = song.tickAtSeconds(seconds);
        endSeconds = secondsAtTick(song, arrangementEndTick(song));
    }

    juce::String text;
    if (engine.isCountingIn())
    {
        text = countInRemainingText(engine.countInRemainingSeconds());
        setTextQuietly(workspace.positionModeLabel, juce::String(std::string(countInCaption)));
    }
    else
    {
        const int mode = std::clamp(workspace.positionDisplayChooser.getSelectedId() - 1, 0, 5);
        const MeterMap meters = buildMeterMap(pattern != nullptr ? pattern->meters : song.meters);
        text = formatTransportPosition(meters, mode, seconds, engine.sampleRate(), endSeconds, ticks);
        setTextQuietly(workspace.positionModeLabel,
                       juce::String(std::string(transportDisplayModeName(mode))));
    }
    setTextQuietly(workspace.positionLabel, text);
    // The largest bold monospaced font up to 18 pixels that lets the text fit the display.
    const juce::Font measuring(juce::Font::getDefaultMonospacedFontName(), 18.0f, juce::Font::bold);
    const juce::Font fitted = measuring.withHeight(
        positionFontHeight(workspace.positionLabel.getWidth(), measuring.getStringWidthFloat(text)));
    if (workspace.positionLabel.getFont() != fitted)
        workspace.positionLabel.setFont(fitted);

    showTempo(workspace, pattern != nullptr ? bpm : song.bpmAtTick(ticks));
    updateTransportEnablement(workspace, focused != nullptr);
}

namespace
{

// Once a second, while MIDI input can be used: the device list, the track input routes, and,
// once per document, the engine made ready so that a chosen MIDI keyboard sounds without Play.
void runMidiHousekeeping(Workspace& workspace)
{
    workspace.refreshMidiInputChoices(true);
    if (workspace.engine.isLoaded() && workspace.trackRecording == nullptr)
        workspace.applyTrackInputs(false, false);
    const Track* track = workspace.selectedTrack();
    const std::uint64_t session = workspace.documentSession.identity();
    if (transportFree(workspace) && track != nullptr && track->trackKind == 0 &&
        !workspace.engine.isLoaded() && !workspace.liveEngine.midiInputDeviceId().empty() &&
        session != workspace.livePreparedSession)
    {
        workspace.livePreparedSession = session;
        workspace.prepareTransport();
    }
}

// Two thin strips instead of the whole Timeline: where the line was and where it is now. The x
// is worked out in double precision so positions far into a long song do not jump by ticks.
void updatePlayhead(Workspace& workspace)
{
    const Song& song = workspace.documentSession.song();
    const double tick = static_cast<double>(song.tickAtSeconds(workspace.engine.positionSeconds()));
    const double x = tick * static_cast<double>(workspace.timeline->pixelsPerTick);
    const int playheadX =
        std::isfinite(x)
            ? static_cast<int>(std::clamp(x, 0.0, static_cast<double>(std::numeric_limits<int>::max() - 8)))
            : 0;
    if (playheadX != workspace.lastPlayheadX && workspace.timelineViewport.isShowing())
    {
        const int height = workspace.timeline->getHeight();
        if (workspace.lastPlayheadX >= 0)
            workspace.timeline->repaint(workspace.lastPlayheadX - 2, 0, 5, height);
        workspace.timeline->repaint(playheadX - 2, 0, 5, height);
    }
    workspace.lastPlayheadX = playheadX;
}

} // namespace

void Workspace::timerCallback()
{
    attempt([this] { refreshAudition(); });
    attempt(
        [this]
        {
            pollRenderJob();
            refreshRecentMidiHistory();
        });
    attempt(
        [this]
        {
            pollTakeWork();
            timeline->rebuildRows(true);
        });

    if (tickCount % ticksPerSecond == 0)
    {
        bool failed = runQuietly(
            *this, [this] { checkSystemAppearance(); }, &lastQuietTickFailure);
        failed |= runQuietly(
            *this, [this] { scheduleRecordingRecovery(); }, &lastQuietTickFailure);
        // Once both run clean again, a later failure with the same text is news.
        if (!failed)
            lastQuietTickFailure.clear();
    }

    if (hoverHelpVisible)
        updateHoverHelp(*this);
    if (!pianoKeys->isShowing())
        pianoKeys->releaseAuditionedKey();
    guardQuickTake(*this);
    attempt([this] { pollLiveCapture(*this); });

    setTextQuietly(playButton, engine.isPlaying() ? "Pause" : "Play");
    setTextQuietly(recordButton, trackRecording != nullptr ? "Finish take" : "Record");
    setTextQuietly(quickTakeButton,
                   juce::String(std::string(quickTakeButtonText(audioRecorder.isRecording(), getWidth()))));

    attempt([this] { updatePositionDisplay(*this); });

    if (jobRunning.load())
        statusLine.setText(juce::String(jobProgressStatusText(jobTitle.toStdString(), jobProgress.load())),
                           juce::dontSendNotification);
    if (const PluginScanStatus scan = pluginCatalog.status(); scan.scanning)
        statusLine.setText(
            juce::String(pluginScanStatusText(scan.current, static_cast<std::int64_t>(scan.completed),
                                              static_cast<std::int64_t>(scan.total))),
            juce::dontSendNotification);

    ++tickCount;

    if (midiHousekeepingDue(tickCount, headless, trackRecording != nullptr, keyboardVisible,
                            startPage->isVisible()))
        runQuietly(*this, [this] { runMidiHousekeeping(*this); });
    if (midiStatusDue(tickCount))
        updateMidiStatus();

    // A status that came with a longer explanation keeps it as its tooltip until the status changes.
    if (const juce::String status = statusLine.getText();
        statusLine.getTooltip() != status &&
        statusLine.getProperties()["explainedStatus"].toString() != status)
    {
        statusLine.setTooltip(status);
        statusLine.setHelpText(status);
    }

    const bool taking = liveEngine.isMidiTakeActive();
    if (trackRecording != nullptr || taking)
    {
        updateContentSizes();
        pianoRoll->repaint();
        pianoKeys->repaint();
    }
    const bool active = engine.isPlaying() || taking || audioRecorder.isRecording();
    attempt(
        [this]
        {
            channelRack->followPlayhead();
            updateNoteInspector();
        });
    updatePlayhead(*this);

    if (meterRefreshDue(active, transportWasActive, liveEngine.isLiveActive(), tickCount))
    {
        if (trackList.isShowing() && tickCount % 2 == 0)
            trackList.repaint();
        if (mixer->isShowing())
            mixer->syncVisibleStrips();
    }
    transportWasActive = active;
}

} // namespace quillvane::desktop
