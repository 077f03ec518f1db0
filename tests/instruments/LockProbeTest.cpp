#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// The realtime tests trust a zero from this probe, so it must see each kind of wait it claims
// to see, and only on the thread that counts.
TEST(LockProbe, CountsEveryKindOfWaitOnTheCountingThreadOnly)
{
    std::mutex mutex;
    std::shared_mutex shared;
    std::condition_variable condition;
    sem_t semaphore;
    ASSERT_EQ(sem_init(&semaphore, 0, 2), 0);

    LockCounter counter;
    {
        std::lock_guard lock(mutex);
    }
    {
        std::shared_lock reading(shared);
    }
    {
        std::unique_lock lock(mutex);
        condition.wait_for(lock, std::chrono::microseconds(1));
    }
    sem_wait(&semaphore);
    const auto blocking = counter.locks();

    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
    sem_trywait(&semaphore);

    std::thread other([&] { std::lock_guard lock(mutex); });
    other.join();

    // lock_guard, shared_lock, the unique_lock, the wait (which may relock once more) and
    // sem_wait; the other thread's lock is not ours to count.
    EXPECT_GE(blocking, 5u);
    EXPECT_LE(blocking, 6u);
    EXPECT_EQ(counter.locks(), blocking);
    EXPECT_EQ(counter.tryLocks(), 2u);
    sem_destroy(&semaphore);
}

TEST(LockProbe, CountsNothingOutsideACounter)
{
    std::mutex mutex;
    {
        std::lock_guard lock(mutex);
    }
    LockCounter counter;
    EXPECT_EQ(counter.locks(), 0u);
    EXPECT_EQ(counter.tryLocks(), 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
