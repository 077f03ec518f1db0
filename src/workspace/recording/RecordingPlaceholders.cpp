// What the Workspace does in a build without the recording workflow: no track records, no take
// is previewed or edited, and recent MIDI history is not drained.
// The commands that would start recording say so; everything else finds nothing to do. Each
// operation leaves this file when the recording workflow builds it.

#include "workspace/core/Workspace.h"

#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

[[noreturn]] void recordingUnavailable()
{
    throw std::runtime_error("Recording is not available in this build.");
}

} // namespace

void Workspace::startTrackRecording()
{
    recordingUnavailable();
}

// No track recording ever runs, so there is nothing to finish or cancel.
void Workspace::stopTrackRecording() {}

void Workspace::pollTrackRecording() {}

std::string Workspace::endTrackRecording()
{
    trackRecording.reset();
    return {};
}

void Workspace::startCaptureAfterPreparation(const std::shared_ptr<TrackRecording>&) {}

void Workspace::publishTrackRecording(bool) {}

bool Workspace::isTakePreviewActive() const
{
    return false;
}

void Workspace::stopTakePreview(bool) {}

bool Workspace::applyTakePreviewTransport()
{
    return false;
}

void Workspace::pollTakeWork() {}

// No recording runs, unless a check stands in for one.
LiveCaptureSnapshot Workspace::liveCaptureSnapshot()
{
    return liveCaptureSource ? liveCaptureSource() : LiveCaptureSnapshot {};
}

void Workspace::refreshRecentMidiHistory() {}

} // namespace quillvane::desktop
