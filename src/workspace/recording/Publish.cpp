// Finish take: hands a captured track recording to the job that keeps it. A recording whose
// project changed after the capture is only saved for recovery; the open project is then left
// as it is.

#include "workspace/core/Workspace.h"

#include "document/recordings/RecordingStateError.h"
#include "recording/capture/TrackRecordingCapture.h"
#include "workspace/recording/TrackRecordingPublication.h"
#include "workspace/recording/TrackRecordingState.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{

void Workspace::publishTrackRecording(bool recoveryOnly)
{
    const std::shared_ptr<TrackRecording> recording = trackRecording;
    if (recording == nullptr || jobRunning.load() || recording->phase != TrackRecordingPhase::Captured ||
        !recording->captureFinished)
        return;
    if (!recoveryOnly)
    {
        if (!recording->outcomeMessage.empty())
            throw std::runtime_error(recording->outcomeMessage);
        if (!documentSession.isCurrent(recording->editContext))
        {
            recording->outcomeMessage =
                "The project changed after capture. The original take must be recovered separately.";
            recoveryOnly = true;
        }
    }
    if (recording->editContext.snapshot == nullptr)
        throw RecordingStateError("The captured document is unavailable.");

    // The job works on its own copies; the record's captured passes stay for a retry.
    auto capture = std::make_shared<TrackRecordingCapture>();
    capture->startSnapshot = *recording->editContext.snapshot;
    if (recoveryOnly)
        capture->baseSong = capture->startSnapshot;
    else
    {
        const EditContext now = documentSession.captureEditContext({}, true);
        capture->baseSong = now.snapshot != nullptr ? *now.snapshot : documentSession.song();
    }
    capture->resources = recording->editContext.recordings;
    if (!recording->audioPasses.empty())
        for (const AudioRecordingDestination& destination : recording->audioDestinations)
            capture->audioDestinations.push_back(destination.trackId);
    capture->midiDestinations = recording->midiDestinations;
    capture->audioTakes = recording->audioPasses;
    capture->midiTakes = recording->midiTakes;
    capture->cleanFinish = true;

    recording->phase = recoveryOnly ? TrackRecordingPhase::SavingRecovery : TrackRecordingPhase::Publishing;
    recording->cancelRequested.exchange(false);
    recording->jobError.clear();
    recording->publishedSong.reset();
    recording->publishedState.reset();
    recording->compApplied = false;
    recording->publication.reset();
    recording->originalsPath.clear();
    recording->editPath.clear();
    recording->notices.clear();

    const juce::String title = recoveryOnly ? "Saving retained recording recovery"
                                            : "Retaining all passes and preparing the common take";
    auto work = [recording, capture, forChecks = headless, recoveryOnly, hook = storageStepHook]
    { runTrackRecordingPublication(recording, *capture, forChecks, recoveryOnly, hook); };
    auto done = [self = juce::Component::SafePointer<Workspace>(this), recording, recoveryOnly]
    { completeTrackRecordingPublication(self, recording, recoveryOnly); };
    try
    {
        runJob(title, std::move(work), std::move(done));
    }
    catch (...)
    {
        recording->phase = TrackRecordingPhase::Captured;
        throw;
    }
    // runJob drops a job it cannot start: no completion will come, so the capture must be
    // ready for Finish take again.
    if (!jobRunning.load() || jobTitle != title)
        recording->phase = TrackRecordingPhase::Captured;
}

} // namespace quillvane::desktop
