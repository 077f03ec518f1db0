// The parts of the Workspace that later work builds, in the form a Workspace without them has:
// the commands the main-menu dispatcher calls do nothing. Each part leaves this file when it is
// built for real.

#include "workspace/core/Workspace.h"

#include <string>

namespace quillvane::desktop
{
// Recent MIDI, the recording windows and the edit commands.
void Workspace::showRecentMidi() {}
void Workspace::showRecordingSetup() {}
void Workspace::showRecordingTakeEditor(const std::string&) {}

} // namespace quillvane::desktop
