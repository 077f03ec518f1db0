#pragma once

#include <functional>

namespace quillvane::desktop
{

class Workspace;

// Where a test of the punch and loop recording check and of the comp close/reopen check may
// break the product state they guard, to see that the check notices. Empty in normal use; a
// test sets one and clears it again. Message thread only.
struct PunchLoopCheckSeams
{
    // Runs on the run's own Workspace once it is set up, just before Record is pressed.
    std::function<void(Workspace&)> beforeRecord;
    // Runs right after the close button of the busy take editor window was pressed.
    std::function<void(Workspace&)> afterBusyTakeEditorClose;
};

[[nodiscard]] PunchLoopCheckSeams& punchLoopCheckSeams();

} // namespace quillvane::desktop
