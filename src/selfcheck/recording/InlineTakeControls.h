#pragma once

#include <functional>

namespace quillvane::desktop
{

class Workspace;

// Called once with the inline take check's own Workspace, right after its fixture is open and
// before the first phase; empty in normal use. Tests reach the check's Workspace through it to
// break the state a phase guards.
[[nodiscard]] std::function<void(Workspace&)>& inlineTakeCheckWorkspaceHook();

} // namespace quillvane::desktop
