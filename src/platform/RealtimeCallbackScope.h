#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstdint>

namespace quillvane::platform
{

// The calling thread made into the audio callback thread of a measured run: first-in-first-out
// scheduling at priority 80 (or the lower non-zero RLIMIT_RTPRIO the user is granted) and a
// one-shot high-resolution timer (a timerfd on the monotonic clock) that wakes it at absolute
// block deadlines. When the scope ends, also while an exception passes, the timer closes and the
// thread's old policy and priority come back. Use it on the thread it was made on.
class RealtimeCallbackScope
{
public:
    // How the priority is set: pthread_setschedparam, or a stand-in of a test.
    using SetScheduler = int (*)(pthread_t, int, const sched_param*);

    // A refused priority throws std::runtime_error "Could not acquire realtime audio priority
    // (SCHED_FIFO, errno N); the test did not fall back to an ordinary callback thread", unless
    // `allowNormalPriority`: then the thread stays as it was and refusedErrno() tells why. A timer
    // that cannot be made throws "Cannot create a high-resolution callback timer (errno N); the
    // test did not fall back to a coarse timer", after the old policy is back.
    explicit RealtimeCallbackScope(bool allowNormalPriority,
                                   SetScheduler setScheduler = pthread_setschedparam);
    ~RealtimeCallbackScope();
    RealtimeCallbackScope(const RealtimeCallbackScope&) = delete;
    RealtimeCallbackScope& operator=(const RealtimeCallbackScope&) = delete;

    // 0 while the thread runs at realtime priority, else the error that refused it.
    [[nodiscard]] int refusedErrno() const noexcept { return refused; }
    // The first-in-first-out priority asked for.
    [[nodiscard]] int requestedPriority() const noexcept { return priority; }

    // Returns once the monotonic clock reached `deadlineNanoseconds`: arms the one-shot timer with
    // the remaining time rounded up to whole 100 ns and waits for it at most 2,000 ms, again until
    // the deadline has passed. std::runtime_error "The high-resolution callback timer failed" when
    // arming or a wait fails.
    void waitUntil(std::int64_t deadlineNanoseconds) const;

    // CLOCK_MONOTONIC in nanoseconds.
    [[nodiscard]] static std::int64_t monotonicNanoseconds() noexcept;

private:
    void restorePolicy() noexcept;

    SetScheduler setScheduler;
    int timer = -1;
    int refused = 0;
    int priority = 0;
    bool raised = false;
    int oldPolicy = SCHED_OTHER;
    sched_param oldParameters {};
};

} // namespace quillvane::platform
