// What the Workspace does in a build without the rest of the recording workflow: no take is previewed or edited, and recent MIDI
// history is not drained. Each operation leaves this file when the recording workflow builds it.

#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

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

void Workspace::refreshRecentMidiHistory() {}

} // namespace quillvane::desktop
