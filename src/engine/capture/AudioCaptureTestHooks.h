#pragma once

#include <cstdint>
#include <optional>

namespace quillvane
{

// Seams for tests of the capture writer: a free-space figure to use instead of the disk's, and
// a writer that stops taking blocks (to show what a stalled disk does to a take).
void setCaptureFreeSpaceOverride(std::optional<std::uint64_t> bytes) noexcept;
void setCaptureWriterStalled(bool stalled) noexcept;

} // namespace quillvane
