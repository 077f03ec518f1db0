// What the Workspace does in a build without the recent-MIDI source: there is never a source
// to keep.
// Each operation leaves this file when its editor is built.

#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

void Workspace::captureRecentMidiSource(const Song&) {}

bool Workspace::updateRecentMidiSourcePlugin(const std::string&, const std::string&, const PluginState&)
{
    return false;
}

} // namespace quillvane::desktop
