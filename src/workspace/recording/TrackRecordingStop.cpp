// Record, Stop, Escape and Play while a track recording runs: each asks the recording to end
// in the way its phase allows, and the timeline keeps drawing the last captured events until
// the recording is gone.

#include "workspace/core/Workspace.h"

#include "workspace/recording/TrackRecordingState.h"

#include <memory>

namespace quillvane::desktop
{
namespace
{

// The most captured events the timeline is handed per snapshot.
constexpr std::uint64_t snapshotEventLimit = 16'384;

} // namespace

void Workspace::stopTrackRecording()
{
    // Held for the whole call: the poll or the publication may drop the Workspace's reference.
    const std::shared_ptr<TrackRecording> recording = trackRecording;
    if (recording == nullptr)
        return;

    switch (recording->phase)
    {
        case TrackRecordingPhase::Starting:
        case TrackRecordingPhase::Capturing:
            // Before playback proper has begun nothing has been captured: the count-in is
            // cancelled. Without a count-in, playback begins with the press itself. The take's
            // own start mark decides too: a lost audio graph forgets when playback began, but
            // what was captured after the count-in must still be kept.
            if (recording->phase == TrackRecordingPhase::Starting ||
                (recording->countInBars > 0 && engine.playbackStartTime() == 0.0 &&
                 (engine.midiTakeState().bits & MidiTakeState::started) == 0))
            {
                recording->cancelRequested.exchange(true);
                liveEngine.cancelMidiTake();
                engine.stop();
                recording->phase = TrackRecordingPhase::Cancelling;
                statusLine.setText("Cancelling count-in; waiting for input cleanup...",
                                   juce::dontSendNotification);
                pollTrackRecording();
                return;
            }
            recording->interrupted = true;
            recording->phase = TrackRecordingPhase::Stopping;
            liveEngine.requestMidiCaptureStop();
            pollTrackRecording();
            return;
        case TrackRecordingPhase::PreparingStorage:
            // The preparation's completion sees the flags and cancels quietly.
            recording->cancelRequested.exchange(true);
            jobCancelRequested.exchange(true);
            statusLine.setText("Cancelling recording preparation...", juce::dontSendNotification);
            return;
        case TrackRecordingPhase::Stopping:
        case TrackRecordingPhase::Cancelling:
            pollTrackRecording();
            return;
        case TrackRecordingPhase::Captured:
            if (!documentSession.isCurrent(recording->editContext) && recording->outcomeMessage.empty())
                recording->outcomeMessage =
                    "The project changed after capture. The original take must be recovered separately.";
            publishTrackRecording(!recording->outcomeMessage.empty());
            return;
        case TrackRecordingPhase::Publishing:
        case TrackRecordingPhase::SavingRecovery:
            // The job checks between its steps and in every storage step; its completion reports.
            recording->cancelRequested.exchange(true);
            jobCancelRequested.exchange(true);
            return;
    }
}

// The recording as the timeline draws it: fresh while the capture runs, then the last snapshot
// that showed a capture, until the recording ends.
LiveCaptureSnapshot Workspace::liveCaptureSnapshot()
{
    if (liveCaptureSource)
        return liveCaptureSource();
    const std::shared_ptr<TrackRecording> recording = trackRecording;
    if (recording == nullptr)
        return {};
    if (recording->phase == TrackRecordingPhase::Capturing ||
        recording->phase == TrackRecordingPhase::Stopping)
    {
        LiveCaptureSnapshot fresh = liveEngine.captureSnapshot(snapshotEventLimit);
        if (fresh.takeId != 0)
            recording->captureSnapshot = std::move(fresh);
    }
    return recording->captureSnapshot;
}

} // namespace quillvane::desktop
