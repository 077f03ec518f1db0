#pragma once

#include <functional>

namespace quillvane::desktop
{

class Workspace;

// Tests of the take editor check break the product here: the hook runs on the main Workspace
// just before the check applies a comp that the project has moved past. Empty in the program.
[[nodiscard]] std::function<void(Workspace&)>& beforeStaleCompApplyForTests();

} // namespace quillvane::desktop
