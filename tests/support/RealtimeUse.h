#pragma once

#include "support/AllocationProbe.h"
#include "support/LockProbe.h"
#include "support/MallocProbe.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace quillvane::tests
{

// Success when `action`, run on this thread, neither allocates nor frees (operator new and
// delete, and the C allocator) nor waits on a lock, as audio-thread code must not; otherwise a
// failure that says what it did. A test program using it compiles AllocationProbe.cpp,
// MallocProbe.cpp and LockProbe.cpp. The counts are read before the result is made, so its own
// allocations do not count.
template <typename Action>
::testing::AssertionResult realtimeSafe(Action&& action)
{
    std::size_t allocations = 0;
    std::size_t deletes = 0;
    std::size_t mallocs = 0;
    std::size_t locks = 0;
    {
        AllocationCounter allocationCounter;
        MallocCounter mallocCounter;
        LockCounter lockCounter;
        action();
        allocations = allocationCounter.allocations();
        deletes = allocationCounter.deletes();
        mallocs = mallocCounter.allocations();
        locks = lockCounter.locks();
    }
    if (allocations == 0 && deletes == 0 && mallocs == 0 && locks == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << allocations << " allocations, " << deletes << " deletes, "
                                         << mallocs << " C allocations and " << locks << " locks";
}

} // namespace quillvane::tests
