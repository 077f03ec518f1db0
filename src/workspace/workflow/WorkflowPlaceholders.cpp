// What the Workspace does in a build without the audio workflow editors: there is never an
// editor window to open or a recent-MIDI source to keep.
// Each operation leaves this file when its editor is built.

#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

void Workspace::showWorkflowEditor(int) {}

void Workspace::captureRecentMidiSource(const Song&) {}

bool Workspace::updateRecentMidiSourcePlugin(const std::string&, const std::string&, const PluginState&)
{
    return false;
}

} // namespace quillvane::desktop
