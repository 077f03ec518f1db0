#include "workspace/core/WorkspaceLaterSteps.h"

namespace quillvane::desktop
{

void pendingRefreshMidiInputChoices(Workspace&) {}

void pendingUpdateMidiStatus(Workspace&) {}

void pendingReleasePianoKeyAudition(Workspace&) {}

} // namespace quillvane::desktop
