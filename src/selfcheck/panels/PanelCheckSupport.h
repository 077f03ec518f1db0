#pragma once

// What the panel checks share: a project edit made the way another window would make it, behind
// the panel's back.

#include <functional>

namespace quillvane
{
struct Song;
}

namespace quillvane::desktop
{

class Workspace;

// Copies the current song, lets `change` edit the copy and commits it as one undo step with an
// empty label, through the document session alone (no panel is told).
void commitProjectEdit(Workspace& workspace, const std::function<void(Song&)>& change);

} // namespace quillvane::desktop
