#include "platform/FileFaults.h"

#include <array>
#include <atomic>
#include <limits>

namespace quillvane::platform::detail
{
namespace
{

struct ArmedFault
{
    std::atomic<unsigned> remaining { 0 }; // calls until the failing one, 0 when disarmed
    std::atomic<int> error { 0 };
};

std::array<ArmedFault, 4> armedFaults;

constexpr std::uint64_t noReportedSpace = std::numeric_limits<std::uint64_t>::max();
std::atomic<std::uint64_t> reportedSpace { noReportedSpace };

ArmedFault& faultOf(FileFault kind) noexcept
{
    return armedFaults[static_cast<std::size_t>(kind)];
}

} // namespace

void armFileFault(FileFault kind, unsigned nth, int error) noexcept
{
    ArmedFault& fault = faultOf(kind);
    fault.error.store(error, std::memory_order_relaxed);
    fault.remaining.store(nth, std::memory_order_release);
}

void reportFreeSpace(std::optional<std::uint64_t> bytes) noexcept
{
    reportedSpace.store(bytes.value_or(noReportedSpace), std::memory_order_release);
}

void clearFileFaults() noexcept
{
    for (ArmedFault& fault : armedFaults)
        fault.remaining.store(0, std::memory_order_release);
    reportFreeSpace(std::nullopt);
}

int takeFileFault(FileFault kind) noexcept
{
    ArmedFault& fault = faultOf(kind);
    unsigned remaining = fault.remaining.load(std::memory_order_acquire);
    while (remaining != 0)
    {
        if (fault.remaining.compare_exchange_weak(remaining, remaining - 1, std::memory_order_acq_rel))
            return remaining == 1 ? fault.error.load(std::memory_order_relaxed) : 0;
    }
    return 0;
}

std::optional<std::uint64_t> reportedFreeSpace() noexcept
{
    const std::uint64_t bytes = reportedSpace.load(std::memory_order_acquire);
    if (bytes == noReportedSpace)
        return std::nullopt;
    return bytes;
}

} // namespace quillvane::platform::detail
