// The Workspace's 20 Hz tick: the transport controls, the position display, the job and scan
// status and the playhead line. The tick only reads engine atomics and sets texts without
// notification, so it stays cheap while a large song plays.

#include "workspace/core/TransportTexts.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "document/time/MeterMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The display follows the focused pattern while pattern playback is on, else the song.
void updatePositionDisplay(Workspace& workspace)
{
    auto& engine = workspace.engine;
    if (engine.isCountingIn())
    {
        setTextQuietly(workspace.positionLabel, countInRemainingText(engine.countInRemainingSeconds()));
        setTextQuietly(workspace.positionModeLabel, juce::String(std::string(countInCaption)));
        return;
    }
    const Song& song = workspace.documentSession.song();
    const MidiPattern* pattern = workspace.patternPlayback ? workspace.pianoRoll->focusedPattern() : nullptr;
    const double seconds = engine.positionSeconds();
    const int mode = std::clamp(workspace.positionDisplayChooser.getSelectedId() - 1, 0, 5);
    std::int64_t ticks = 0;
    double endSeconds = 0.0;
    if (pattern != nullptr)
    {
        const double bpm = workspace.patternPlaybackBpm;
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
    const MeterMap meters = buildMeterMap(pattern != nullptr ? pattern->meters : song.meters);
    const std::string text =
        formatTransportPosition(meters, mode, seconds, engine.sampleRate(), endSeconds, ticks);
    setTextQuietly(workspace.positionLabel, juce::String(text));
    setTextQuietly(workspace.positionModeLabel, juce::String(std::string(transportDisplayModeName(mode))));

    const juce::Font measuring(juce::Font::getDefaultMonospacedFontName(), 18.0f, juce::Font::bold);
    const float height = positionFontHeight(workspace.positionLabel.getWidth(),
                                            measuring.getStringWidthFloat(juce::String(text)));
    if (std::abs(workspace.positionLabel.getFont().getHeight() - height) > 0.01f)
        workspace.positionLabel.setFont(measuring.withHeight(height));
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

    statusLine.setTooltip(statusLine.getText());
    updatePlayhead(*this);
}

} // namespace quillvane::desktop
