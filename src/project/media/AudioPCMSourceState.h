#pragma once

#include "document/model/AudioPCMSource.h"
#include "platform/WindowsFileIdentity.h"
#include "project/media/AudioMediaStore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace quillvane
{

struct RetainedPCMFile;

// Peak levels of one source: level 0 holds, per bucket of `framesPerBucket` frames and per
// channel (interleaved), the largest absolute sample; each further level halves the bucket
// count, up to one bucket.
struct AudioPeakLevels
{
    std::uint64_t framesPerBucket = 0;
    std::uint64_t bytes = 0; // counted in the peak budget
    std::vector<std::vector<float>> levels;
};

enum class PeakState : std::int32_t
{
    notBuilt = 0,
    building = 1,
    built = 2,
    failed = 3, // never tried again
};

// The media store's state of one opened source. Everything above `mutex` is atomic or, like
// everything below it, fixed once the source is open; `descriptor` is read under `mutex`.
struct AudioPCMSource::Impl
{
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Gives the peak budget back, closes the file and deletes a temporary file that still is
    // the one opened.
    ~Impl();

    std::atomic<AudioPeakLevels*> peakLevels { nullptr }; // owned; published once, with release
    std::atomic<std::int32_t> peakState { static_cast<std::int32_t>(PeakState::notBuilt) };
    std::filesystem::path path;
    int descriptor = -1;
    bool isFloat = true;
    bool temporary = false;
    mutable std::mutex mutex; // every read through `descriptor`
    platform::WindowsFileIdentity identity;
    std::uint64_t frames = 0;
    std::uint64_t sourceId = 0;
    std::uint32_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint64_t blockCount = 0;
    // Block b's slot, a hint: valid only while that slot is ready and holds this source's block b.
    std::unique_ptr<std::atomic<AudioBlockSlot*>[]> blockTable;
    // A request for block b is b + 1 in entry b % 64; 0 is no request.
    std::array<std::atomic<std::uint64_t>, audioRequestRingSize> requests {};
    std::atomic<std::uint64_t> misses { 0 }; // realtime reads that found their block missing
    // Set (under `mutex`) when the live-audio preservation switched `descriptor` to a private
    // copy of the file; the copy lives as long as a source reads it.
    std::shared_ptr<RetainedPCMFile> retainedFile;
    // The storage owners whose folder this source reads from, kept alive by it; appended under
    // `mutex` by the live-audio preservation only.
    std::vector<std::shared_ptr<void>> owners;

    [[nodiscard]] std::uint32_t bytesPerSample() const noexcept { return isFloat ? 4u : 2u; }
    [[nodiscard]] std::uint64_t byteSize() const noexcept { return frames * channels * bytesPerSample(); }

    // Never blocks: one atomic store, overwriting whatever the entry held.
    void requestBlock(std::uint64_t block) noexcept
    {
        requests[block % audioRequestRingSize].store(block + 1, std::memory_order_relaxed);
    }
};

// True on a thread while it runs a live-audio preservation, which holds the registry mutex
// around its operation: such a thread must not open a source (it would wait for itself).
[[nodiscard]] inline bool& preservingLiveAudioOnThisThread() noexcept
{
    thread_local bool preserving = false;
    return preserving;
}

// The state of a source made by openAudioPCMSource; std::logic_error for a stand-in.
AudioPCMSource::Impl& requireStoreState(const AudioPCMSource& source);

// The process-wide total of peak-level bytes, limit 64 MiB.
constexpr std::uint64_t peakBudgetLimit = 64ull * 1024 * 1024;
[[nodiscard]] std::atomic<std::uint64_t>& peakBudgetTotal() noexcept;

} // namespace quillvane
