#pragma once

#include "document/model/AudioPCMSource.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillvane
{

// The process-wide media store: the registry of every open AudioPCMSource, the fixed pool of
// block slots that realtime readers take decoded audio from, and the two workers that keep
// the pool and the peak levels filled.
//
// Why it is shaped this way: audio threads must never wait for the disk or a lock, so disk
// audio reaches them only through slots they enter with one compare-and-swap; a miss leaves a
// request that the fill worker serves on its next pass (every 3 ms). The pool is bounded (384
// slots of 65,536 frames) and recycled least-recently-used, so memory stays fixed however much
// audio a project holds. The store is made on first use and never destroyed: a source held by
// some other static object must never reach a dead store at exit. The application stops the
// workers with shutdown() before it quits.
//
// Locks, in the only orders taken: cache mutex before a source's mutex; preservation mutex
// before registry mutex before a source's mutex. The registry and cache mutexes are never held
// together.

constexpr std::uint64_t audioBlockFrames = 65536; // frames of one cache block
constexpr unsigned audioBlockShift = 16;          // frame >> shift = block
// The size of the pool. The ThreadSanitizer build of the store's stress test makes it smaller
// (the slot protocol does not depend on it), so that eviction starts after a few fills instead
// of hundreds of slow instrumented ones. The program always has 384.
#ifndef QUILLVANE_AUDIO_BLOCK_SLOTS
#define QUILLVANE_AUDIO_BLOCK_SLOTS 384
#endif
constexpr std::size_t audioBlockSlotCount = QUILLVANE_AUDIO_BLOCK_SLOTS;
constexpr std::size_t audioBlockSlotFloats = audioBlockFrames * 2; // room for a stereo block
constexpr std::size_t audioRequestRingSize = 64;

// One cache slot. `state`: bit 0 set while the slot holds a complete block (ready); each
// realtime reader inside adds 2. A fill claims only a slot whose state is exactly 1 (ready,
// nobody inside) by compare-and-swap to 0, writes the block and its identifiers, and publishes
// state 1 with release ordering, so a reader never sees a half-filled slot and a slot is
// never refilled under a reader. The other fields are written only by fills, under the cache
// mutex, while the state is 0; readers read them only from inside.
struct AudioBlockSlot
{
    std::atomic<std::uint32_t> state { 0 };
    std::uint64_t sourceId = 0; // 0: no source
    std::uint64_t blockIndex = 0;
    std::uint64_t lastUse = 0; // cache mutex
    float* buffer = nullptr;   // audioBlockSlotFloats zeroed floats, allocated on first use, kept to exit
};

class AudioMediaStore
{
public:
    // The store, made (and its workers started) on the first call.
    [[nodiscard]] static AudioMediaStore& instance();

    // Asks both workers to stop and joins them, fill worker first. Sources keep working
    // (prefetches run on their callers, realtime reads hit or miss), but requests are no longer
    // served and peak levels no longer built. Then deletes the released private copies of live
    // audio, and from then on deletes each where it is released. Safe to call more than once.
    void shutdown();

    AudioMediaStore(const AudioMediaStore&) = delete;
    AudioMediaStore& operator=(const AudioMediaStore&) = delete;

    std::mutex cacheMutex;        // slots (all but `state`) and useClock
    std::mutex registryMutex;     // registry
    std::mutex preservationMutex; // held by the live-audio preservation for its whole run
    std::array<AudioBlockSlot, audioBlockSlotCount> slots;
    std::vector<std::weak_ptr<AudioPCMSource>> registry;
    std::atomic<std::uint64_t> cacheBytes { 0 }; // bytes of allocated slot buffers
    std::atomic<std::uint64_t> misses { 0 };     // realtime block misses of all sources
    std::uint64_t useClock = 0;                  // cache mutex

private:
    friend class MediaWorkerPause;

    AudioMediaStore();
    ~AudioMediaStore() = delete;

    using PassOperation = void (*)(const AudioPCMSource&);
    void runWorker(std::stop_token stop, PassOperation pass, std::chrono::milliseconds period);

    std::mutex shutdownMutex;
    std::jthread fillWorker;
    std::jthread peakWorker;
    std::atomic<int> pauseRequests { 0 };
    std::atomic<int> passesRunning { 0 };
};

// The process-wide counter behind source ids and the ids of written assets: 1, 2, 3, ...
[[nodiscard]] std::uint64_t takeMediaId() noexcept;

// Holds both workers idle from construction (once any pass in progress has ended) until
// destruction. Only tests use it, to observe the cache between passes; the program never
// pauses its workers.
class MediaWorkerPause
{
public:
    MediaWorkerPause();
    ~MediaWorkerPause();
    MediaWorkerPause(const MediaWorkerPause&) = delete;
    MediaWorkerPause& operator=(const MediaWorkerPause&) = delete;
};

} // namespace quillvane
