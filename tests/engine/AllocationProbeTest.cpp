#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// The realtime tests trust a zero from this probe: dropping the last reference to a shared
// object must show up as a delete, and only on the counting thread.
TEST(AllocationProbe, CountsDeletesOnTheCountingThreadOnly)
{
    auto shared = std::make_shared<int>(1);
    auto elsewhere = std::make_unique<int>(2);

    AllocationCounter counter;
    std::thread other([&elsewhere] { elsewhere.reset(); });
    other.join();
    EXPECT_EQ(counter.deletes(), 0U);
    shared.reset();
    EXPECT_EQ(counter.deletes(), 1U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
