#pragma once

#include <cstddef>

namespace quillvane::tests
{

// A test program that compiles tests/support/LockProbe.cpp (and links libdl) interposes the
// POSIX waiting primitives it and its static libraries call: pthread mutex and rwlock locks
// (plain, timed and clock forms), condition-variable waits, and semaphore waits. Each call is
// forwarded to the C library and, on a thread that holds a LockCounter, counted. Waits taken
// inside the C library itself are not seen, nor C++20 atomic waits and std::counting_semaphore,
// which go straight to futexes; everything our code, JUCE and the C++ library's mutex,
// shared-mutex and condition-variable code call is.

// Counts, per thread, the waiting calls made while an instance lives, so a test can show that
// a function meant for the audio thread never blocks on a lock.
class LockCounter
{
public:
    LockCounter() noexcept;
    ~LockCounter();
    LockCounter(const LockCounter&) = delete;
    LockCounter& operator=(const LockCounter&) = delete;

    // Calls that may block: mutex and rwlock locks, condition-variable and semaphore waits.
    [[nodiscard]] std::size_t locks() const noexcept;

    // Calls that never block: mutex and rwlock try-locks, semaphore try-waits. Kept apart because
    // a try-lock that gives up is a legitimate realtime pattern.
    [[nodiscard]] std::size_t tryLocks() const noexcept;
};

} // namespace quillvane::tests
