/*
 * Keeps one process-wide count of live workers under a mutex. Destructors signal a condition
 * variable, so a shutdown wait can end as soon as the count reaches zero.
 */
#include "workspace/core/LiveWorkers.h"

#include <condition_variable>
#include <mutex>

namespace quillvane::desktop
{
namespace
{

std::mutex& countMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& countChanged()
{
    static std::condition_variable changed;
    return changed;
}

int runningWorkerCount = 0; // guarded by countMutex()

} // namespace

LiveWorker::LiveWorker() noexcept
{
    const std::lock_guard lock(countMutex());
    ++runningWorkerCount;
}

LiveWorker::~LiveWorker()
{
    {
        const std::lock_guard lock(countMutex());
        --runningWorkerCount;
    }
    // Notified after the lock is released; every destruction notifies, and the waiter's predicate
    // rechecks for zero.
    countChanged().notify_all();
}

int liveWorkerCount() noexcept
{
    const std::lock_guard lock(countMutex());
    return runningWorkerCount;
}

bool waitForNoLiveWorkers(std::chrono::milliseconds bound)
{
    std::unique_lock lock(countMutex());
    return countChanged().wait_for(lock, bound, [] { return runningWorkerCount == 0; });
}

} // namespace quillvane::desktop
