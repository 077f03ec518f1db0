// The transport commands: Play/Pause, Stop and reconnecting the audio device. Play and Stop also
// end what records: a second Play finishes a track recording, Stop ends takes.

#include "workspace/core/Workspace.h"

#include "workspace/panels/browser/Browser.h"

namespace quillvane::desktop
{

void Workspace::togglePlayback()
{
    stopTakePreview(true);
    stopAudition(0);
    if (!browser->isSyncPreviewActive())
        browser->stopPreview(true);
    if (jobRunning.load())
        return;
    if (trackRecording != nullptr)
    {
        stopTrackRecording();
        return;
    }
    if (liveEngine.isMidiTakeActive() || audioRecorder.isRecording())
    {
        stopTransport();
        return;
    }
    prepareTransport();
    if (engine.isPlaying())
        engine.stop();
    else
        engine.play();
}

void Workspace::stopTransport()
{
    browser->stopPreview(true, false);
    stopAudition(0);
    stopTakePreview(false);
    // A take preview that is still being prepared would be cancelled here; this build prepares
    // none.
    if (jobRunning.load())
        return;
    if (trackRecording != nullptr)
    {
        stopTrackRecording();
        return;
    }
    if (audioRecorder.isRecording())
    {
        toggleAudioRecording();
        return;
    }
    if (!midiTakeStopPending)
    {
        if (liveEngine.isMidiTakeActive())
        {
            liveEngine.requestMidiCaptureStop();
            midiTakeStopPending = true;
            engine.stop();
        }
        else
        {
            engine.stopAndRewind();
            liveEngine.allNotesOff();
        }
        return;
    }
    if (liveEngine.isRecordingFinished())
        finishMidiTake();
}

void Workspace::reconnectAudio()
{
    attempt(
        [this]
        {
            if (!engine.savePluginEditorChanges())
            {
                resolveUncapturedPluginEdit("reconnect audio", [this] { reconnectAudio(); });
                return;
            }
            liveEngine.disable();
            engine.reconnect();
            if (!browser->isSyncPreviewActive())
                browser->stopPreview(true);
            ensureAudioOutput();
            applyTrackInputs(false, false);
        });
}

} // namespace quillvane::desktop
