/*
 * Thin readers that hand the checks a Workspace's current song and Undo depth straight from its
 * document session.
 */
#include "selfcheck/support/DocumentReads.h"

#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

const Song& songOf(const Workspace& workspace)
{
    return workspace.documentSession.song();
}

std::size_t undoCount(const Workspace& workspace)
{
    return workspace.documentSession.undoStepCount();
}

} // namespace quillvane::desktop
