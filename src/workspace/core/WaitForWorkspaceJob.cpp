/*
 * Pumps the message loop in short slices until a condition holds, so completions posted back from
 * the job thread can run. It gives up through a callback once the elapsed time passes the limit.
 * The Workspace wait binds the job's atomic flag, the JUCE millisecond counter and a throwing
 * timeout to the generic loop.
 */
#include "workspace/core/WaitForWorkspaceJob.h"

#include "workspace/core/Workspace.h"

#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

constexpr int sliceMilliseconds = 10;
constexpr std::uint32_t timeLimitMilliseconds = 30'000;

} // namespace

void waitForWorkspaceJob(Workspace& workspace)
{
    waitForWorkspaceJob(workspace, [] { return juce::Time::getMillisecondCounter(); });
}

void waitForWorkspaceJob(Workspace& workspace, const MillisecondClock& clock)
{
    dispatchMessagesUntil(
        [&] { return !workspace.jobRunning.load(); }, sliceMilliseconds, timeLimitMilliseconds, clock,
        [&]
        { throw std::runtime_error("Desktop preparation timed out: " + workspace.jobTitle.toStdString()); });
}

void dispatchMessagesUntil(const std::function<bool()>& finished, int sliceMilliseconds,
                           std::uint32_t limitMilliseconds, const MillisecondClock& clock,
                           const std::function<void()>& timedOut)
{
    // The start is read once, before the first slice, so the limit counts from the call.
    const std::uint32_t start = clock();
    auto* messages = juce::MessageManager::getInstance();
    for (;;)
    {
        // Dispatching comes before the test, so a completion already posted runs even when the job
        // had ended.
        messages->runDispatchLoopUntil(sliceMilliseconds);
        if (finished())
            return;
        // Unsigned: the counter wraps at 2^32 and the difference is still the time passed.
        const std::uint32_t elapsed = clock() - start;
        // If timedOut returns instead of throwing, the loop goes on and calls it again after every
        // later slice.
        if (elapsed > limitMilliseconds)
            timedOut();
    }
}

} // namespace quillvane::desktop
