#pragma once

#include "platform/FileFaults.h"

namespace quillvane::tests
{

// Disarms every file-layer fault and reported free space when the test ends, even when it
// fails half-way, so one test's fault never fires in the next.
class FileFaultScope
{
public:
    FileFaultScope() noexcept { platform::detail::clearFileFaults(); }
    ~FileFaultScope() { platform::detail::clearFileFaults(); }
    FileFaultScope(const FileFaultScope&) = delete;
    FileFaultScope& operator=(const FileFaultScope&) = delete;
};

} // namespace quillvane::tests
