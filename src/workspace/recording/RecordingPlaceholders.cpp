// What the Workspace does in a build without the rest of the recording workflow: a track
// recording is neither stopped nor published, no take is previewed or edited, and recent MIDI
// history is not drained. Each operation leaves this file when the recording workflow builds it.

#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

void Workspace::stopTrackRecording() {}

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
