/*
 * Keeps one observer pointer per thread: the exchange swaps it and hands back the old one so
 * nested scopes can restore it, and the notification reads it once and calls it only when it is
 * set and not empty.
 */
#include "persistence/RecoveryObserver.h"

#include <utility>

namespace quillvane::recovery_storage
{
namespace
{

thread_local const std::function<void(int)>* installedObserver = nullptr;

} // namespace

const std::function<void(int)>* exchangeRecoveryObserver(const std::function<void(int)>* observer) noexcept
{
    return std::exchange(installedObserver, observer);
}

const std::function<void(int)>* currentRecoveryObserver() noexcept
{
    return installedObserver;
}

void notifyRecoveryStage(int stage)
{
    const std::function<void(int)>* const observer = installedObserver;
    if (observer != nullptr && *observer)
        (*observer)(stage);
}

} // namespace quillvane::recovery_storage
