#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace quillvane
{

// Process-wide bounds on the memory audio may take. Resident audio (PCM held in AudioAsset
// vectors: clips, sampler samples, and what the undo history keeps alive) shares 128 MiB;
// buffers of renders and writers that gather audio before it reaches a file share 64 MiB. A
// budget never waits: what does not fit is refused at once, and the caller moves the audio to
// disk or tells the user.

constexpr std::uint64_t residentAudioLimit = 128ull * 1024 * 1024;
constexpr std::uint64_t memoryRenderLimit = 64ull * 1024 * 1024;

inline constexpr const char* sampleMemoryFullMessage =
    "Sample memory is full (128 MiB shared by audio, Undo and active players). Use a smaller sample, close "
    "unused players, or save and reopen the project to release Undo history.";

// Counts `asset` with `bytes` in the resident budget, replacing what it counted before (so a
// caller may reserve an estimate first and the exact figure later). False, changing nothing,
// when it does not fit or the asset is missing. An asset counts only while it is alive.
[[nodiscard]] bool tryReserveResidentAudio(const std::shared_ptr<const AudioAsset>& asset,
                                           std::uint64_t bytes);

// Counts a resident asset with the allocated capacity of its sample vectors.
// std::invalid_argument "A resident audio source is required." for a missing or disk-backed
// asset; std::runtime_error "Sample memory is full (128 MiB shared by audio, Undo and active
// players). ..." when it does not fit.
void reserveResidentAudio(const std::shared_ptr<const AudioAsset>& asset);

// Drops every count of `asset` (it moved to disk).
void forgetResidentAudio(const AudioAsset& asset);

// The mutex of the resident list, and its sum (expired entries dropped); the caller holds the
// mutex. Nothing else is locked while it is held.
[[nodiscard]] std::mutex& residentAudioMutex() noexcept;
[[nodiscard]] std::uint64_t residentAudioBytes();

// A share of the memory-render budget, given back when the last handle goes.
class RenderReservation
{
public:
    explicit RenderReservation(std::uint64_t reservedBytes) noexcept
        : bytes(reservedBytes)
    {
    }
    RenderReservation(const RenderReservation&) = delete;
    RenderReservation& operator=(const RenderReservation&) = delete;
    ~RenderReservation();

    [[nodiscard]] std::uint64_t byteCount() const noexcept { return bytes; }

private:
    std::uint64_t bytes;
};

// Reserves `bytes` of the memory-render budget for as long as the handle is kept.
// std::invalid_argument "This render requires disk-backed delivery." above 64 MiB;
// std::runtime_error "Another memory render is still preparing. Wait for it to finish or use
// streaming audio export." when the budget's rest is too small.
[[nodiscard]] std::shared_ptr<RenderReservation> reserveMemoryRender(std::uint64_t bytes);

// What the engine diagnostics show.
struct AudioMediaMemoryUsage
{
    std::uint64_t cacheBytes = 0; // block-slot buffers plus peak levels
    std::uint64_t misses = 0;     // realtime block misses
    std::uint64_t residentBytes = 0;
};

[[nodiscard]] AudioMediaMemoryUsage audioMediaMemoryUsage();

// The store's memory as the engine diagnostics count it, read under the store's mutex: the bytes
// in use (resident audio plus the memory-render reservations held now), the number of resident
// audio entries, and the bytes of the resident assets still alive. Expired entries are dropped
// while counting.
struct MediaStoreUsage
{
    std::uint64_t bytesInUse = 0;
    std::uint64_t residentEntries = 0;
    std::uint64_t residentBytes = 0;
};

[[nodiscard]] MediaStoreUsage mediaStoreUsage();

} // namespace quillvane
