#include "workspace/core/WorkspaceLaterSteps.h"

namespace quillvane::desktop
{

void pendingRefreshMidiInputChoices(Workspace&) {}

void pendingUpdateMidiStatus(Workspace&) {}

void pendingReleasePianoKeyAudition(Workspace&) {}

void pendingChooseMidiInput(Workspace&, const std::string&, const std::string&) {}

} // namespace quillvane::desktop
