// What the Workspace does in a build without the audio workflow editors: there is never a draft
// to audition, a render to hand over, an editor window to open or a recent-MIDI source to keep.
// Each operation leaves this file when its editor is built.

#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// Generation 0 stops any audition: the draft and its context go, and the generation moves on so
// that an answer prepared for the old draft is recognised as stale.
void Workspace::stopAudition(std::uint64_t generation)
{
    if (generation != 0 && generation != auditionGeneration)
        return;
    auditionSong.reset();
    auditionContext.reset();
    ++auditionGeneration;
}

void Workspace::refreshAudition() {}

void Workspace::pollRenderJob() {}

void Workspace::showWorkflowEditor(int) {}

void Workspace::captureRecentMidiSource(const Song&) {}

bool Workspace::updateRecentMidiSourcePlugin(const std::string&, const std::string&, const PluginState&)
{
    return false;
}

} // namespace quillvane::desktop
