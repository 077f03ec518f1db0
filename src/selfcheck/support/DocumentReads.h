#pragma once

#include <cstddef>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

class Workspace;

// What the checks read of a Workspace's open document most often.
[[nodiscard]] const Song& songOf(const Workspace& workspace);
// The steps its Undo can take back.
[[nodiscard]] std::size_t undoCount(const Workspace& workspace);

} // namespace quillvane::desktop
