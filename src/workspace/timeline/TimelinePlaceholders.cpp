// The clip commands of the timeline and the piano roll's note inspector, in a build without the
// arrangement editors: with no clip ever selected through them, each has nothing to do. Each
// leaves this file when the editors build it.

#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

namespace quillvane::desktop
{

void Workspace::copySelectedClips(bool) {}

void Workspace::deleteSelectedClips() {}

void Workspace::duplicateSelectedClips() {}

void Workspace::joinSelectedClips() {}

void Workspace::pasteClipsAtPlayhead() {}

bool Workspace::hasClipboardClips() const
{
    return false;
}

bool focusInTrackHeader(const Workspace&)
{
    return false;
}

} // namespace quillvane::desktop
