#include "workspace/core/WorkspaceLaterSteps.h"

#include "workspace/core/Workspace.h"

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

void pendingReleasePianoKeyAudition(Workspace&) {}

void pendingChooseMidiInput(Workspace& workspace, const std::string& name, const std::string& identifier)
{
    workspace.chooseMidiInput(identifier, name);
}

} // namespace quillvane::desktop
