/*
 * Tests RealtimeCallbackScope, which asks for first-in-first-out scheduling for the current
 * thread, restores the previous policy when it is destroyed, and waits until absolute monotonic
 * deadlines. A refusal either throws or, when normal priority is allowed, is recorded in
 * refusedErrno. Tests that change scheduling run on their own thread, so the test runner's thread
 * keeps its policy.
 */
#include "platform/RealtimeCallbackScope.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

// Reports the calling thread's current scheduling policy. The result of the call is ignored, so -1
// remains if the call fails.
int policyOfThisThread()
{
    int policy = -1;
    sched_param parameters {};
    (void)pthread_getschedparam(pthread_self(), &policy, &parameters);
    return policy;
}

// Has the same signature as pthread_setschedparam and is passed to the scope in its place, so the
// request always fails with EPERM.
int refuse(pthread_t, int, const sched_param*)
{
    return EPERM;
}

// Containers usually refuse realtime priority: a stand-in refuses it here for certain.
TEST(RealtimeCallbackScope, ARefusedPriorityFailsWithItsErrorUnlessNormalPriorityIsAllowed)
{
    std::thread(
        []
        {
            const int before = policyOfThisThread();
            try
            {
                // false means a refusal is fatal: the constructor throws and reports the errno in
                // its message.
                RealtimeCallbackScope scope(false, refuse);
                ADD_FAILURE() << "a refused priority was accepted";
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_EQ(std::string(error.what()),
                          "Could not acquire realtime audio priority (SCHED_FIFO, errno " +
                              std::to_string(EPERM) +
                              "); the test did not fall back to an ordinary callback thread");
            }
            {
                // true allows normal priority: construction succeeds, keeps the error and leaves
                // the policy as it was.
                RealtimeCallbackScope scope(true, refuse);
                EXPECT_EQ(scope.refusedErrno(), EPERM);
                EXPECT_EQ(policyOfThisThread(), before);
                // The deadline is 1'000'000 ns, one millisecond, ahead on the same clock that
                // waitUntil uses.
                const std::int64_t deadline = RealtimeCallbackScope::monotonicNanoseconds() + 1'000'000;
                scope.waitUntil(deadline);
                EXPECT_GE(RealtimeCallbackScope::monotonicNanoseconds(), deadline);
            }
            EXPECT_EQ(policyOfThisThread(), before);
        })
        .join();
}

// The real scheduler: granted, the thread runs first-in-first-out while the scope lives and as
// before afterwards; refused, nothing about the thread changed.
TEST(RealtimeCallbackScope, TheThreadRunsFirstInFirstOutOnlyWhileTheScopeLives)
{
    std::thread(
        []
        {
            const int before = policyOfThisThread();
            {
                RealtimeCallbackScope scope(true);
                EXPECT_GE(scope.requestedPriority(), 1);
                EXPECT_LE(scope.requestedPriority(), 80);
                // The policy is SCHED_FIFO only when the request was granted, which is when
                // refusedErrno is 0.
                EXPECT_EQ(policyOfThisThread(), scope.refusedErrno() == 0 ? SCHED_FIFO : before);
            }
            EXPECT_EQ(policyOfThisThread(), before);
        })
        .join();
}

// Block deadlines: each wait ends at or after its absolute deadline, a passed one at once.
TEST(RealtimeCallbackScope, WaitsEndAtOrAfterTheirAbsoluteDeadlines)
{
    // Runs on the test thread itself: if realtime priority is granted, the scope restores the
    // policy when it ends.
    RealtimeCallbackScope scope(true);
    const std::int64_t start = RealtimeCallbackScope::monotonicNanoseconds();
    for (int block = 1; block <= 8; ++block)
    {
        // Deadlines are 0.5 ms apart, from start + 500'000 ns for block 1 to start + 4'000'000 ns
        // for block 8, so lateness cannot build up from one wait to the next.
        const std::int64_t deadline = start + block * 500'000;
        scope.waitUntil(deadline);
        EXPECT_GE(RealtimeCallbackScope::monotonicNanoseconds(), deadline) << block;
    }
    scope.waitUntil(start);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
