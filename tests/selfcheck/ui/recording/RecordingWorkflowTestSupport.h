#pragma once

#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace quillvane::desktop
{

// Records one linked take on the run's Workspace from the start of the song, count-in off: a
// note of `pitch` held over the first 128 frames, Stop after 256, and waits until the take is
// published and the Workspace idle (std::runtime_error naming `what` otherwise). Returns the
// recording that was published.
inline std::shared_ptr<Workspace::TrackRecording> recordLinkedTake(RecordingWorkflowRun& run, int pitch,
                                                                   const std::string& what)
{
    Workspace& w = *run.workspace;
    selectCountIn(w, countInOff);
    w.engine.seek(0.0);
    w.startTrackRecording();
    waitForRecording(w, recordingCapturing(w), what + " did not start.");
    auto recording = w.trackRecording;
    run.input->clock = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.001;
    w.liveEngine.noteOn(pitch, 100);
    feedSyntheticStereoInput(*run.input, 128);
    w.liveEngine.noteOff(pitch);
    feedSyntheticStereoInput(*run.input, 128);
    w.stopTrackRecording();
    feedSyntheticStereoInput(*run.input, 64);
    waitForRecording(w, recordingFinishedAndIdle(w), what + " did not publish.");
    return recording;
}

} // namespace quillvane::desktop
