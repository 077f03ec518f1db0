/*
 * Keeps two process-wide memory budgets that refuse at once rather than wait. Resident audio is a
 * list of weak asset pointers with byte counts, guarded by a mutex that is never deleted; an entry
 * counts only while its asset lives and is swept out whenever the list is summed. The
 * memory-render budget is a lock-free atomic total: reserveMemoryRender adds to it by
 * compare-and-swap, and each RenderReservation subtracts its share when the last handle goes. The
 * two diagnostics functions read both budgets under the resident mutex.
 */
#include "project/media/AudioMediaBudgets.h"

#include "project/media/AudioMediaStore.h"
#include "project/media/AudioPCMSourceState.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace quillvane
{
namespace
{

struct ResidentEntry
{
    // Weak, so the list never keeps an asset alive.
    std::weak_ptr<const AudioAsset> asset;
    // The figure last reserved for this asset; a new reservation replaces it rather than adding to
    // it.
    std::uint64_t bytes = 0;
};

// Made on first use and kept to the very end, like the store: assets released by other static
// objects at exit never reach a dead list.
std::vector<ResidentEntry>& residentList()
{
    static auto* const list = new std::vector<ResidentEntry>;
    return *list;
}

// Sum of every live RenderReservation, changed only by compare-and-swap, the destructor and the
// failure path; no mutex guards it.
std::atomic<std::uint64_t> memoryRenderTotal { 0 };

} // namespace

std::mutex& residentAudioMutex() noexcept
{
    // Allocated once and never deleted, so it stays usable by code that runs during exit.
    static auto* const mutex = new std::mutex;
    return *mutex;
}

std::uint64_t residentAudioBytes()
{
    auto& list = residentList();
    // Mutates the list, so the caller must hold residentAudioMutex.
    std::erase_if(list, [](const ResidentEntry& entry) { return entry.asset.expired(); });
    std::uint64_t total = 0;
    for (const ResidentEntry& entry : list)
        total += entry.bytes;
    return total;
}

bool tryReserveResidentAudio(const std::shared_ptr<const AudioAsset>& asset, std::uint64_t bytes)
{
    if (asset == nullptr)
        return false;
    const std::scoped_lock lock(residentAudioMutex());
    const std::uint64_t total = residentAudioBytes();
    auto& list = residentList();
    // An expired entry cannot match here, because the sum above has just swept expired entries
    // out.
    const auto entry =
        std::find_if(list.begin(), list.end(),
                     [&](const ResidentEntry& candidate) { return candidate.asset.lock() == asset; });
    const std::uint64_t current = entry == list.end() ? 0 : entry->bytes;
    // Checked without overflow: with total 120 MiB, 10 MiB already counted for this asset and a
    // new figure of 16 MiB, 128 − 16 = 112 MiB is not below 120 − 10 = 110 MiB, so it fits and the
    // total becomes 126 MiB.
    if (bytes > residentAudioLimit || residentAudioLimit - bytes < total - current)
        return false;
    if (entry == list.end())
        list.push_back({ asset, bytes });
    else
        entry->bytes = bytes;
    return true;
}

void reserveResidentAudio(const std::shared_ptr<const AudioAsset>& asset)
{
    if (asset == nullptr || asset->diskSource != nullptr)
        throw std::invalid_argument("A resident audio source is required.");
    // Counts allocated capacity, not size, so spare room in the vectors is counted too: 1,000
    // floats of capacity alone count 4,000 bytes.
    const std::uint64_t bytes = 4 * static_cast<std::uint64_t>(asset->floatSamples.capacity()) +
                                2 * static_cast<std::uint64_t>(asset->samples.capacity());
    if (!tryReserveResidentAudio(asset, bytes))
        throw std::runtime_error(sampleMemoryFullMessage);
}

void forgetResidentAudio(const AudioAsset& asset)
{
    const std::scoped_lock lock(residentAudioMutex());
    // Matched by address because only a reference is given.
    std::erase_if(residentList(),
                  [&](const ResidentEntry& entry) { return entry.asset.lock().get() == &asset; });
}

RenderReservation::~RenderReservation()
{
    memoryRenderTotal.fetch_sub(bytes);
}

std::shared_ptr<RenderReservation> reserveMemoryRender(std::uint64_t bytes)
{
    // A request larger than the whole budget could never fit, so it gets a different error from a
    // budget that is only full for now.
    if (bytes > memoryRenderLimit)
        throw std::invalid_argument("This render requires disk-backed delivery.");
    std::uint64_t total = memoryRenderTotal.load();
    do
    {
        // Written as a subtraction so that total + bytes cannot overflow. On failure
        // compare_exchange_weak reloads total, so the check is repeated against the newest value.
        if (total > memoryRenderLimit - bytes)
            throw std::runtime_error("Another memory render is still preparing. Wait for it to finish or use "
                                     "streaming audio export.");
    } while (!memoryRenderTotal.compare_exchange_weak(total, total + bytes));
    try
    {
        return std::make_shared<RenderReservation>(bytes);
    }
    catch (...)
    {
        // Gives back the bytes already added when the handle cannot be allocated.
        memoryRenderTotal.fetch_sub(bytes);
        throw;
    }
}

AudioMediaMemoryUsage audioMediaMemoryUsage()
{
    AudioMediaStore& store = AudioMediaStore::instance();
    const std::scoped_lock lock(residentAudioMutex());
    AudioMediaMemoryUsage usage;
    usage.cacheBytes = store.cacheBytes.load() + peakBudgetTotal().load();
    usage.misses = store.misses.load();
    usage.residentBytes = residentAudioBytes();
    return usage;
}

MediaStoreUsage mediaStoreUsage()
{
    const std::scoped_lock lock(residentAudioMutex());
    MediaStoreUsage usage;
    usage.residentBytes = residentAudioBytes(); // drops the expired entries first
    usage.residentEntries = residentList().size();
    usage.bytesInUse = usage.residentBytes + memoryRenderTotal.load();
    return usage;
}

} // namespace quillvane
