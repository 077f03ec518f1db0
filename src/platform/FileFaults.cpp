/*
 * Test-driven fault injection for the file layer: tests arm a per-kind countdown with
 * armFileFault, and the file calls ask takeFileFault before running, failing with the stored errno
 * when the countdown reaches its call. Each kind has one slot whose countdown, follow-on count and
 * error are separate atomics, so arming and taking need no lock. A reported free-space value is
 * held beside the faults, and clearFileFaults resets both.
 */
#include "platform/FileFaults.h"

#include <array>
#include <atomic>

namespace quillvane::platform::detail
{
namespace
{

// One slot per FileFault kind. Example: arming with nth 3 and count 2 lets calls 1 and 2 run,
// fails call 3, sets further to 1 so call 4 fails, and lets call 5 run.
struct ArmedFault
{
    std::atomic<unsigned> remaining { 0 }; // calls until the failing one, 0 when disarmed
    std::atomic<unsigned> further { 0 };   // failing calls that follow it
    // The follow-on count copied into `further` when the countdown fires.
    std::atomic<unsigned> armedFurther { 0 };
    std::atomic<int> error { 0 };
};

// Indexed by the enum's value, so it holds one slot per enumerator.
std::array<ArmedFault, 4> armedFaults;

// Every value is a valid report (a test may report the largest one to say "room for anything"),
// so whether one is set is held apart from the value.
std::atomic<bool> spaceReported { false };
std::atomic<std::uint64_t> reportedSpace { 0 };

ArmedFault& faultOf(FileFault kind) noexcept
{
    return armedFaults[static_cast<std::size_t>(kind)];
}

} // namespace

// `remaining` is stored last with release, so a taker that sees the new countdown also sees its
// error and follow-on count.
void armFileFault(FileFault kind, unsigned nth, int error, unsigned count) noexcept
{
    ArmedFault& fault = faultOf(kind);
    fault.error.store(error, std::memory_order_relaxed);
    fault.further.store(0, std::memory_order_relaxed);
    fault.armedFurther.store(count > 1 ? count - 1 : 0, std::memory_order_relaxed);
    fault.remaining.store(nth, std::memory_order_release);
}

void reportFreeSpace(std::optional<std::uint64_t> bytes) noexcept
{
    // The flag drops before the value changes, so a reader never pairs the flag with a
    // half-replaced report.
    spaceReported.store(false, std::memory_order_release);
    if (!bytes)
        return;
    reportedSpace.store(*bytes, std::memory_order_relaxed);
    spaceReported.store(true, std::memory_order_release);
}

void clearFileFaults() noexcept
{
    for (ArmedFault& fault : armedFaults)
    {
        fault.remaining.store(0, std::memory_order_release);
        fault.further.store(0, std::memory_order_release);
    }
    reportFreeSpace(std::nullopt);
}

int takeFileFault(FileFault kind) noexcept
{
    ArmedFault& fault = faultOf(kind);
    // Follow-on failures are used up before the countdown is looked at, each taken by exactly one
    // caller through the exchange.
    unsigned further = fault.further.load(std::memory_order_acquire);
    while (further != 0)
    {
        if (fault.further.compare_exchange_weak(further, further - 1, std::memory_order_acq_rel))
            return fault.error.load(std::memory_order_relaxed);
    }
    unsigned remaining = fault.remaining.load(std::memory_order_acquire);
    while (remaining != 0)
    {
        if (fault.remaining.compare_exchange_weak(remaining, remaining - 1, std::memory_order_acq_rel))
        {
            // Only the call that moves the countdown from 1 to 0 fails and starts the follow-on
            // run; earlier calls just count down.
            if (remaining != 1)
                return 0;
            fault.further.store(fault.armedFurther.load(std::memory_order_relaxed),
                                std::memory_order_release);
            return fault.error.load(std::memory_order_relaxed);
        }
    }
    return 0;
}

std::optional<std::uint64_t> reportedFreeSpace() noexcept
{
    if (!spaceReported.load(std::memory_order_acquire))
        return std::nullopt;
    return reportedSpace.load(std::memory_order_relaxed);
}

} // namespace quillvane::platform::detail
