#pragma once

#include "workspace/recording/TrackRecordingState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string_view>

namespace quillvane
{
struct TrackRecordingCapture;
} // namespace quillvane

namespace quillvane::desktop
{

// The two halves of the job that keeps a captured track recording.

// Job thread. Retains every pass, saves the originals as "Original recorded takes" in the
// recording root's "Project History", and unless `recoveryOnly` makes the common take audible
// and saves that edit as "Recorded take edit". Results and the failure text go into
// `recording`; it touches nothing else and never throws. `stepHook` (may be empty) is told each
// named storage step. Stops early, without a failure text, once `cancelRequested` is set.
void runTrackRecordingPublication(const std::shared_ptr<Workspace::TrackRecording>& recording,
                                  const TrackRecordingCapture& capture, bool headless, bool recoveryOnly,
                                  const std::function<void(std::string_view)>& stepHook);

// Message thread, after the job: commits the prepared edit as one undo step, or reports the
// recovery copy, or says why keeping failed and leaves the capture for a retry. Does nothing
// when the Workspace is gone or now holds another recording.
void completeTrackRecordingPublication(const juce::Component::SafePointer<Workspace>& workspace,
                                       const std::shared_ptr<Workspace::TrackRecording>& recording,
                                       bool recoveryOnly);

} // namespace quillvane::desktop
