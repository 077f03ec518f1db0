#pragma once

#include <string>

namespace quillvane
{

struct Song;

// The short English name of the change from `before` to `after`, as the Undo and Redo menu
// items and the history list show it. The first test that matches decides, in a fixed order
// from the broadest change (tracks added or removed) to the narrowest (the title); a change
// that no test names is "Edit project". Pure and total.
[[nodiscard]] std::string undoLabelFor(const Song& before, const Song& after);

} // namespace quillvane
