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

int count = 0; // guarded by countMutex()

} // namespace

LiveWorker::LiveWorker() noexcept
{
    const std::lock_guard lock(countMutex());
    ++count;
}

LiveWorker::~LiveWorker()
{
    {
        const std::lock_guard lock(countMutex());
        --count;
    }
    countChanged().notify_all();
}

int liveWorkerCount() noexcept
{
    const std::lock_guard lock(countMutex());
    return count;
}

bool waitForNoLiveWorkers(std::chrono::milliseconds bound)
{
    std::unique_lock lock(countMutex());
    return countChanged().wait_for(lock, bound, [] { return count == 0; });
}

} // namespace quillvane::desktop
