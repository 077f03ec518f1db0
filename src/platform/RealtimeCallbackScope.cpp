/*
 * Turns the calling thread into a SCHED_FIFO callback thread for its lifetime and paces it with a
 * one-shot timerfd. The constructor saves the old policy, tries the realtime one through the
 * injectable setter and creates the timer. restorePolicy puts the saved policy back only when the
 * raise succeeded. waitUntil re-arms the timer until the monotonic clock passes the deadline.
 */
#include "platform/RealtimeCallbackScope.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <string>

namespace quillvane::platform
{
namespace
{

constexpr int wantedPriority = 80;
constexpr int waitLimitMilliseconds = 2'000;
constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

[[noreturn]] void timerFailed()
{
    throw std::runtime_error("The high-resolution callback timer failed");
}

// 80, or less when the user's RLIMIT_RTPRIO grants less (but not nothing: an unprivileged
// limit of 0 still lets a privileged process try), and never above what the policy allows.
int realtimePriority()
{
    // If the policy query fails and returns -1, the final max still yields 1.
    int priority = std::min(wantedPriority, sched_get_priority_max(SCHED_FIFO));
    rlimit limit {};
    // Examples: a policy maximum of 99 with a limit of 50 gives 50; a limit of 0 or RLIM_INFINITY
    // leaves 80.
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0 &&
        limit.rlim_cur < static_cast<rlim_t>(priority))
        priority = static_cast<int>(limit.rlim_cur);
    return std::max(priority, 1);
}

} // namespace

RealtimeCallbackScope::RealtimeCallbackScope(bool allowNormalPriority, SetScheduler setter)
    : setScheduler(setter)
    , priority(realtimePriority())
{
    const pthread_t self = pthread_self();
    if (const int error = pthread_getschedparam(self, &oldPolicy, &oldParameters); error != 0)
        refused = error;
    else
    {
        sched_param parameters {};
        parameters.sched_priority = priority;
        // `refused` holds either the getschedparam error or the setter's result, so refusedErrno()
        // reports whichever step failed.
        refused = setScheduler(self, SCHED_FIFO, &parameters);
        // `raised` is set only on success, so the destructor never applies a policy that was not
        // replaced.
        raised = refused == 0;
    }
    if (refused != 0 && !allowNormalPriority)
        throw std::runtime_error("Could not acquire realtime audio priority (SCHED_FIFO, errno " +
                                 std::to_string(refused) +
                                 "); the test did not fall back to an ordinary callback thread");

    timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0)
    {
        const int error = errno;
        // A throwing constructor runs no destructor, so the raised priority is undone here before
        // the throw.
        restorePolicy();
        throw std::runtime_error("Cannot create a high-resolution callback timer (errno " +
                                 std::to_string(error) + "); the test did not fall back to a coarse timer");
    }
}

RealtimeCallbackScope::~RealtimeCallbackScope()
{
    if (timer >= 0)
        (void)::close(timer);
    restorePolicy();
}

void RealtimeCallbackScope::restorePolicy() noexcept
{
    if (raised)
        (void)setScheduler(pthread_self(), oldPolicy, &oldParameters);
    raised = false;
}

void RealtimeCallbackScope::waitUntil(std::int64_t deadlineNanoseconds) const
{
    for (std::int64_t now = monotonicNanoseconds(); now < deadlineNanoseconds; now = monotonicNanoseconds())
    {
        // Rounds up to whole 100 ns, e.g. 250 ns becomes 300. Because now < deadline, the value is
        // at least 100, never the zero that would disarm the timer.
        const std::int64_t remaining = (deadlineNanoseconds - now + 99) / 100 * 100;
        itimerspec due {};
        due.it_value.tv_sec = static_cast<time_t>(remaining / nanosecondsPerSecond);
        due.it_value.tv_nsec = static_cast<long>(remaining % nanosecondsPerSecond);
        if (timerfd_settime(timer, 0, &due, nullptr) != 0)
            timerFailed();
        pollfd wake { timer, POLLIN, 0 };
        int ready = 0;
        do
            ready = ::poll(&wake, 1, waitLimitMilliseconds);
        while (ready < 0 && errno == EINTR);
        if (ready != 1 || (wake.revents & POLLIN) == 0)
            timerFailed();
        std::uint64_t expirations = 0;
        // The read drains the expiration so the next arming starts from a quiet descriptor.
        if (::read(timer, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
            timerFailed();
    }
}

std::int64_t RealtimeCallbackScope::monotonicNanoseconds() noexcept
{
    timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

} // namespace quillvane::platform
