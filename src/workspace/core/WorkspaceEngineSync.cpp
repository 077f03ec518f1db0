// The arrangement engine keeps playing the open document. It is loaded lazily, at the first
// transport start, so editing a project without playing it never builds a playback graph; once
// loaded, each committed change goes in place when the engine can schedule it on the graph that
// plays, and by a full reload that keeps the position and resumes playback otherwise.

#include "workspace/core/Workspace.h"
#include "workspace/recording/SavedPluginChanges.h"

#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

constexpr double engineSampleRate = 44'100.0;

} // namespace

void Workspace::updateEngine()
{
    if (isTakePreviewActive())
    {
        stopTakePreview(true);
        return;
    }
    if (!engine.isLoaded())
    {
        if (patternPlayback && pianoRoll->focusedPattern() == nullptr)
            patternPlayback = false;
        return;
    }
    requireSavedPluginChanges(engine);
    if (patternPlayback && pianoRoll->focusedPattern() == nullptr)
        patternPlayback = false;

    const Song song = engineSong();
    const bool wasPlaying = engine.isPlaying();
    const double position = engine.positionSeconds();
    patternPlaybackBpm = song.settings.tempo;

    if (engine.updateSong(song))
        syncTransport();
    else
    {
        const std::vector<std::string> soloed = engine.soloAudition();
        stopAudition(0);
        browser->stopPreview(true, false);
        liveEngine.disable();
        loadWithOutputIfAny(song);

        std::vector<std::string> kept;
        for (const auto& id : soloed)
            if (song.findRoutingNode(id) != nullptr)
                kept.push_back(id);
        engine.setSoloAudition(kept);
        engine.seek(std::min(engine.lengthSeconds(), position));
        syncTransport();
        if (wasPlaying)
            engine.play();
    }
    captureRecentMidiSource(song);
    applyTrackInputs(false, false);
}

void Workspace::loadWithOutputIfAny(const Song& song)
{
    if (headless)
    {
        engine.loadSong(song, false, engineSampleRate);
        return;
    }
    try
    {
        engine.loadSong(song, true, engineSampleRate);
    }
    catch (const std::exception&)
    {
        // Without a working output the song is still loaded, so the views, auditions and the
        // next device choice have an arrangement to work with; the caller then finds no device
        // streaming and says so. A song the engine refuses is refused again here, with its text.
        engine.loadSong(song, false, engineSampleRate);
    }
}

void Workspace::ensureAudioOutput()
{
    if (!engine.isLoaded())
    {
        // The output stays as chosen and no audio input is opened. Settings that name no input
        // are left alone: the engine's untouched defaults (no buffer size yet) are not settings
        // its own setter would take.
        const auto chosen = engine.audioDeviceSettings();
        auto settings = chosen;
        settings.inputDeviceName.clear();
        settings.inputEndpointId.clear();
        settings.inputChannels.clear();
        if (settings != chosen)
            engine.setAudioDeviceSettings(settings);

        const Song song = engineSong();
        patternPlaybackBpm = song.settings.tempo;
        loadWithOutputIfAny(song);
        captureRecentMidiSource(song);
        syncTransport();
        if (const auto notices = engine.streamingNotices(); !notices.empty())
            statusLine.setText(juce::String::fromUTF8(notices.front().c_str()), juce::dontSendNotification);
    }
    if (!headless && !engine.isDeviceStreaming())
        throw std::runtime_error(
            "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.");
}

void Workspace::prepareTransport()
{
    if (!browser->isSyncPreviewActive())
        browser->stopPreview(true);
    ensureAudioOutput();
    applyTrackInputs(false, false);
}

void Workspace::syncTransport()
{
    if (!engine.isLoaded())
        return;
    if (applyTakePreviewTransport())
        return;
    if (trackRecording != nullptr)
    {
        engine.setMetronomeEnabled(clickToggle.getToggleState());
        return;
    }
    const Song song = engineSong();
    const std::int64_t start = song.loopRange.has_value() ? song.loopRange->start : 0;
    const std::int64_t end = song.loopRange.has_value() ? song.loopRange->end : arrangementEndTick(song);
    const bool looping = !liveEngine.isMidiTakeActive() && !audioRecorder.isRecording() &&
                         !midiTakeStopPending && (patternPlayback || loopEnabled);
    engine.setLoop(looping, secondsAtTick(song, start), secondsAtTick(song, end));
    engine.setMetronomeEnabled(clickToggle.getToggleState());
}

} // namespace quillvane::desktop
