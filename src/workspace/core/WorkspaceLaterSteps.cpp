/*
 * Forwards the tick's and the live keyboard's deferred MIDI steps to the Workspace operations of
 * the same purpose.
 */
#include "workspace/core/WorkspaceLaterSteps.h"

#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoKeys.h"

namespace quillvane::desktop
{

void pendingRefreshMidiInputChoices(Workspace& workspace)
{
    workspace.refreshMidiInputChoices(true);
}

void pendingUpdateMidiStatus(Workspace& workspace)
{
    workspace.updateMidiStatus();
}

void pendingReleasePianoKeyAudition(Workspace& workspace)
{
    if (workspace.pianoKeys != nullptr)
        workspace.pianoKeys->releaseAuditionedKey();
}

// The argument order differs from chooseMidiInput's, which takes the identifier first and the name
// second.
void pendingChooseMidiInput(Workspace& workspace, const std::string& name, const std::string& identifier)
{
    workspace.chooseMidiInput(identifier, name);
}

} // namespace quillvane::desktop
