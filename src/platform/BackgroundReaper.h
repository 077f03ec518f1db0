#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace quillvane::platform
{

// A thread that disposes of released items (private copies of audio, leased staging folders,
// recovery directories) so that the thread that lets go of the last holder never waits for a
// disk removal. Items are chained through a pointer member of their own (`Item* link` unless the
// second template argument names another) into a lock-free stack;
// any thread may release one at any time, even while statics are being destroyed, so a reaper
// is created once, on first use, and never destroyed, and its thread is never joined.
//
// The thread sleeps on a 64-bit release counter: a release between its reading of the counter
// and its wait changes the counter, so no release is missed. After drain() (at exit) releases
// dispose of their item on the releasing thread, since there may be no later moment.
template <typename Item, Item* Item::*Link = &Item::link>
class BackgroundReaper
{
public:
    using Disposal = void (*)(Item*) noexcept;

    // Starts the thread. std::system_error (resource unavailable, try again) when it cannot.
    explicit BackgroundReaper(Disposal disposal)
        : dispose(disposal)
    {
        std::thread(&BackgroundReaper::run, this).detach();
    }

    BackgroundReaper(const BackgroundReaper&) = delete;
    BackgroundReaper& operator=(const BackgroundReaper&) = delete;

    // Hands `item` to the thread, or disposes of it here once drained.
    void release(Item* item) noexcept
    {
        if (drained.load(std::memory_order_acquire))
        {
            const std::scoped_lock lock(deleting);
            dispose(item);
            return;
        }
        item->*Link = head.load(std::memory_order_relaxed);
        while (!head.compare_exchange_weak(item->*Link, item, std::memory_order_release,
                                           std::memory_order_relaxed))
        {
        }
        counter.fetch_add(1, std::memory_order_release);
        counter.notify_one();
        // A drain that ran between our check and our push has already emptied the stack.
        if (drained.load(std::memory_order_acquire))
            (void)disposeQueued();
    }

    // Disposes of everything queued now on the calling thread; true when it found anything.
    bool disposeQueued() noexcept
    {
        const std::scoped_lock lock(deleting);
        Item* chain = head.exchange(nullptr, std::memory_order_acquire);
        const bool found = chain != nullptr;
        while (chain != nullptr)
            dispose(std::exchange(chain, chain->*Link));
        return found;
    }

    // Disposes of what is queued and, from then on, of every release where it happens.
    void drain() noexcept
    {
        drained.store(true, std::memory_order_release);
        (void)disposeQueued();
    }

    [[nodiscard]] bool isDrained() const noexcept { return drained.load(std::memory_order_acquire); }

private:
    // An idle thread takes no lock: a process forked while it sleeps (the exit-drain tests fork
    // to get a queue with no thread to empty it) cannot inherit the lock held.
    [[noreturn]] void run() noexcept
    {
        for (;;)
        {
            const std::uint64_t seen = counter.load(std::memory_order_acquire);
            if (head.load(std::memory_order_acquire) == nullptr || !disposeQueued())
                counter.wait(seen, std::memory_order_acquire);
        }
    }

    Disposal dispose;
    std::atomic<Item*> head { nullptr };
    std::atomic<std::uint64_t> counter { 0 };
    std::atomic<bool> drained { false };
    std::mutex deleting; // a drain waits for a chain the thread is disposing of
};

} // namespace quillvane::platform
