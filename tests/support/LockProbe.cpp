/*
 * Interposes the POSIX lock, condition-wait and semaphore-wait functions: each wrapper looks up
 * the C library's definition once, counts the call, then forwards its arguments unchanged and
 * returns the library's result. Calls that may block and try-calls go to separate thread-local
 * counts, and only while a LockCounter on that thread has turned counting on; the counter's
 * constructor zeroes both counts first, and its destructor stops counting without clearing them.
 */
#include "support/LockProbe.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{

// Plain thread-locals with constant initialisers: reading them calls nothing, so they are safe
// inside the interposed functions themselves.
thread_local bool counting = false;
// Only the owning thread touches these, so they need no atomics, and a LockCounter never sees
// another thread's calls.
thread_local std::size_t blockingCalls = 0;
thread_local std::size_t tryCalls = 0;

void countBlocking() noexcept
{
    if (counting)
        ++blockingCalls;
}

void countTry() noexcept
{
    if (counting)
        ++tryCalls;
}

// Looks up the C library's own definition once. Condition variables need the versioned lookup:
// an unversioned one can hand back the pre-2.3.2 implementation, whose layout differs.
template <typename Function>
Function* next(const char* name, const char* version = nullptr) noexcept
{
    // RTLD_NEXT resolves the name in the objects loaded after this one, which skips these wrappers
    // and reaches the library's own function; dlvsym picks the definition of the given symbol
    // version.
    void* symbol = version != nullptr ? dlvsym(RTLD_NEXT, name, version) : dlsym(RTLD_NEXT, name);
    if (symbol == nullptr)
    {
        std::fputs("LockProbe: the C library lacks an interposed function\n", stderr);
        std::abort();
    }
    return reinterpret_cast<Function*>(symbol);
}

// Declares a function-local static named real, typed from the function's own declaration, so each
// wrapper performs its lookup on its first call only and reuses the pointer afterwards.
#define QUILLVANE_FORWARD(name, version) static const auto real = next<decltype(::name)>(#name, version)

} // namespace

// C linkage gives the wrappers the library's unmangled names, so the program's calls bind to them
// instead of the library's.
extern "C"
{

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        QUILLVANE_FORWARD(pthread_mutex_lock, nullptr);
        // Counted before forwarding, so a call counts once whether it succeeds, fails or times
        // out.
        countBlocking();
        return real(mutex);
    }

    int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until)
    {
        QUILLVANE_FORWARD(pthread_mutex_timedlock, nullptr);
        countBlocking();
        return real(mutex, until);
    }

    int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
    {
        QUILLVANE_FORWARD(pthread_mutex_clocklock, nullptr);
        countBlocking();
        return real(mutex, clock, until);
    }

    int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        QUILLVANE_FORWARD(pthread_mutex_trylock, nullptr);
        // Try-locks go to the separate count that tryLocks reports.
        countTry();
        return real(mutex);
    }

    int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        QUILLVANE_FORWARD(pthread_rwlock_rdlock, nullptr);
        countBlocking();
        return real(lock);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        QUILLVANE_FORWARD(pthread_rwlock_wrlock, nullptr);
        countBlocking();
        return real(lock);
    }

    int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* until)
    {
        QUILLVANE_FORWARD(pthread_rwlock_timedrdlock, nullptr);
        countBlocking();
        return real(lock, until);
    }

    int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* until)
    {
        QUILLVANE_FORWARD(pthread_rwlock_timedwrlock, nullptr);
        countBlocking();
        return real(lock, until);
    }

    int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* until)
    {
        QUILLVANE_FORWARD(pthread_rwlock_clockrdlock, nullptr);
        countBlocking();
        return real(lock, clock, until);
    }

    int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* until)
    {
        QUILLVANE_FORWARD(pthread_rwlock_clockwrlock, nullptr);
        countBlocking();
        return real(lock, clock, until);
    }

    int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
    {
        QUILLVANE_FORWARD(pthread_rwlock_tryrdlock, nullptr);
        countTry();
        return real(lock);
    }

    int pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
    {
        QUILLVANE_FORWARD(pthread_rwlock_trywrlock, nullptr);
        countTry();
        return real(lock);
    }

    int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        QUILLVANE_FORWARD(pthread_cond_wait, "GLIBC_2.3.2");
        countBlocking();
        return real(condition, mutex);
    }

    int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                               const struct timespec* until)
    {
        QUILLVANE_FORWARD(pthread_cond_timedwait, "GLIBC_2.3.2");
        countBlocking();
        return real(condition, mutex, until);
    }

    int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                               const struct timespec* until)
    {
        // Looked up without a version, unlike the two older condition waits above.
        QUILLVANE_FORWARD(pthread_cond_clockwait, nullptr);
        countBlocking();
        return real(condition, mutex, clock, until);
    }

    int sem_wait(sem_t* semaphore)
    {
        QUILLVANE_FORWARD(sem_wait, nullptr);
        countBlocking();
        return real(semaphore);
    }

    int sem_timedwait(sem_t* semaphore, const struct timespec* until)
    {
        QUILLVANE_FORWARD(sem_timedwait, nullptr);
        countBlocking();
        return real(semaphore, until);
    }

    int sem_clockwait(sem_t* semaphore, clockid_t clock, const struct timespec* until)
    {
        QUILLVANE_FORWARD(sem_clockwait, nullptr);
        countBlocking();
        return real(semaphore, clock, until);
    }

    int sem_trywait(sem_t* semaphore)
    {
        QUILLVANE_FORWARD(sem_trywait, nullptr);
        countTry();
        return real(semaphore);
    }

} // extern "C"

namespace quillvane::tests
{

LockCounter::LockCounter() noexcept
{
    // Zeroed before counting starts, so a new counter reports only calls made during its own life
    // on this thread.
    blockingCalls = 0;
    tryCalls = 0;
    counting = true;
}

LockCounter::~LockCounter()
{
    counting = false;
}

std::size_t LockCounter::locks() const noexcept
{
    // Reads the calling thread's count, so it must be called on the thread that created the
    // counter.
    return blockingCalls;
}

std::size_t LockCounter::tryLocks() const noexcept
{
    return tryCalls;
}

} // namespace quillvane::tests
