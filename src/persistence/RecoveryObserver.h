#pragma once

#include <functional>

namespace quillvane::recovery_storage
{

// The current thread's recovery observer: the persistence worker installs its options'
// observer around each request, and the recovery code reports numbered stages to it (0 when a
// private directory has been staged, 1 when its item is ready, further numbers elsewhere). A
// release of a recovery directory on a thread with an observer installed removes the directory
// at once instead of handing it to the background reaper. An exception the observer throws
// passes out of the operation that reported the stage.

// Installs `observer` (null for none) for the calling thread and returns the previous one. The
// function must outlive its installation.
const std::function<void(int)>* exchangeRecoveryObserver(const std::function<void(int)>* observer) noexcept;

// The observer installed on the calling thread, or null.
[[nodiscard]] const std::function<void(int)>* currentRecoveryObserver() noexcept;

// Calls the current observer with `stage`; nothing when none is installed or it is empty.
void notifyRecoveryStage(int stage);

// Installs an observer for the lifetime of the scope and restores the previous one after it.
class RecoveryObserverScope
{
public:
    explicit RecoveryObserverScope(const std::function<void(int)>& observer) noexcept
        : previous(exchangeRecoveryObserver(&observer))
    {
    }
    ~RecoveryObserverScope() { (void)exchangeRecoveryObserver(previous); }
    RecoveryObserverScope(const RecoveryObserverScope&) = delete;
    RecoveryObserverScope& operator=(const RecoveryObserverScope&) = delete;

private:
    const std::function<void(int)>* previous;
};

} // namespace quillvane::recovery_storage
