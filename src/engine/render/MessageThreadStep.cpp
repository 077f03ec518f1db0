/*
 * Carries work from any thread onto the JUCE message thread. runOnMessageThread shares a StepState
 * between the waiting caller and the posted message. Its phase leaves queued only under the mutex,
 * for one of three ends: running and then done on the message thread, withdrawn by a cancelling
 * waiter, or dropped when the message is destroyed unrun. Because every one of these moves first
 * checks for queued, only one of them can take place. postToMessageThread does not wait, and runs
 * the step on the calling thread when nothing can be posted.
 */
#include "engine/render/MessageThreadStep.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// Bounds each wait, so cancel is polled again even when no notification arrives.
constexpr auto pollInterval = std::chrono::milliseconds(5);

enum class Phase
{
    queued,
    running,
    done,
    withdrawn,
    dropped,
};

struct StepState
{
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::queued;
    std::exception_ptr error;
    std::function<void()> step;
};

// Held by every copy of the posted message; when the last copy goes without having run the
// step, the waiter learns that the message was dropped.
struct DropWatch
{
    explicit DropWatch(std::shared_ptr<StepState> watched)
        : state(std::move(watched))
    {
    }
    DropWatch(const DropWatch&) = delete;
    DropWatch& operator=(const DropWatch&) = delete;
    // Runs when the last copy of the posted lambda goes. If runQueued never took the step, the
    // phase is still queued, so it becomes dropped and the waiter is woken.
    ~DropWatch()
    {
        const std::lock_guard lock(state->mutex);
        if (state->phase == Phase::queued)
        {
            state->phase = Phase::dropped;
            state->changed.notify_all();
        }
    }

    std::shared_ptr<StepState> state;
};

void runQueued(StepState& state)
{
    {
        const std::lock_guard lock(state.mutex);
        // A withdrawn or dropped step is never run; this check and the move to running share the
        // lock with the cancel path, so only one of them succeeds.
        if (state.phase != Phase::queued)
            return;
        state.phase = Phase::running;
    }
    std::exception_ptr error;
    // The step runs unlocked so the waiter can keep polling; its exception is caught and handed to
    // the waiter rather than escaping into the message loop.
    try
    {
        state.step();
    }
    catch (...)
    {
        error = std::current_exception();
    }
    const std::lock_guard lock(state.mutex);
    state.error = error;
    state.phase = Phase::done;
    state.changed.notify_all();
}

bool onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

} // namespace

void runOnMessageThread(std::function<void()> step, const std::function<bool()>& cancel)
{
    if (onMessageThread())
    {
        step();
        return;
    }
    auto state = std::make_shared<StepState>();
    state->step = std::move(step);
    auto watch = std::make_shared<DropWatch>(state);
    const bool posted = juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
                        juce::MessageManager::callAsync([watch] { runQueued(*watch->state); });
    // The waiter gives up its own reference at once, so only the queued message keeps the
    // DropWatch alive and its destruction alone can signal dropped.
    watch.reset();
    if (!posted)
        throw std::runtime_error("The application event loop is unavailable for arrangement preparation.");

    std::unique_lock lock(state->mutex);
    while (state->phase == Phase::queued || state->phase == Phase::running)
    {
        if (state->phase == Phase::queued && cancel)
        {
            // The query runs unlocked: the message thread may start the step meanwhile.
            lock.unlock();
            std::exception_ptr queryError;
            bool cancelled = false;
            try
            {
                cancelled = cancel();
            }
            catch (...)
            {
                queryError = std::current_exception();
                cancelled = true;
            }
            lock.lock();
            // The step is withdrawn only while still queued; if the message thread has started it
            // meanwhile, the cancel is ignored and the step is awaited.
            if (cancelled && state->phase == Phase::queued)
            {
                state->phase = Phase::withdrawn;
                if (queryError)
                    std::rethrow_exception(queryError);
                throw std::runtime_error("Audio render cancelled.");
            }
            if (state->phase != Phase::queued && state->phase != Phase::running)
                break;
        }
        state->changed.wait_for(lock, pollInterval);
    }
    // Checked before error, since a dropped step never sets error.
    if (state->phase == Phase::dropped)
        throw std::future_error(std::future_errc::broken_promise);
    if (state->error)
        std::rethrow_exception(state->error);
}

void postToMessageThread(std::function<void()> step)
{
    if (onMessageThread())
    {
        step();
        return;
    }
    auto shared = std::make_shared<std::function<void()>>(std::move(step));
    const bool posted = juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
                        juce::MessageManager::callAsync(
                            [shared]
                            {
                                // Moving the function out empties the shared copy, so the check
                                // below runs it here only when the message could not be posted.
                                auto run = std::move(*shared);
                                run();
                            });
    if (!posted && *shared)
        (*shared)();
}

} // namespace quillvane
