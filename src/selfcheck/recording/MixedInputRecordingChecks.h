#pragma once

#include <functional>

namespace quillvane::desktop
{

class Workspace;

// Where the tests of the mixed-input recording checks break the product state those checks
// guard, to see that each broken rule ends the check with its own text. Both are empty in the
// program; each is called on the message thread with the main Workspace.
struct MixedInputCheckSeams
{
    // Right after Play/Pause was pressed while the recording was stopping.
    std::function<void(Workspace&)> afterPlayWhileStopping;
    // Right after a cancelled publication returned its recording to waiting for publication.
    std::function<void(Workspace&)> afterCancelledPublication;
};

[[nodiscard]] MixedInputCheckSeams& mixedInputCheckSeams();

} // namespace quillvane::desktop
