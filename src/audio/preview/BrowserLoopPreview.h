#pragma once

#include "document/model/AudioAsset.h"
#include "document/time/TempoTimeline.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quillvane
{

// An audio file auditioned as a loop in time with the song. The loop is decoded into memory
// (its bytes held against the memory-render budget) and played through a time stretcher that
// keeps the pitch and changes only the time axis: while the transport plays the loop follows
// the song position and its tempo map, its first sample sounding on the anchor tick and every
// loop length after it; while the transport is stopped it runs at the tempo at the playhead.
//
// Built on a worker, shared through std::shared_ptr, rendered on the device thread. The gain and
// the out-of-range flag are the only values other threads touch (both atomic); the stretcher and
// the sync state belong to the rendering thread. The destructor gives back up to 64 MiB, so the
// rendering thread must never drop the last owner.
class BrowserLoopPreview
{
public:
    struct Impl;

    explicit BrowserLoopPreview(std::unique_ptr<Impl> state) noexcept;
    ~BrowserLoopPreview();
    BrowserLoopPreview(const BrowserLoopPreview&) = delete;
    BrowserLoopPreview& operator=(const BrowserLoopPreview&) = delete;

    // Audio thread: no allocation, no locks, no I/O, never throws, cost bounded by the block.
    // Writes `frames` samples to both buffers: the loop at the song sample `songSample` (at
    // sampleRate()) of the first frame, following the song when `following` (the transport
    // plays), else running at the tempo at that sample; `anchorTick` is where the loop's first
    // sample falls. When the song tempo would need a stretch beyond 1/16..16 the buffers are left
    // as they are and tempoRatioOutOfRange() turns true.
    void render(float* left, float* right, int frames, const TempoTimeline& timeline, std::int64_t songSample,
                bool following, double anchorTick) noexcept;

    [[nodiscard]] double beats() const noexcept;
    [[nodiscard]] double sampleRate() const noexcept;

    // Any thread. Not finite: 0; otherwise clamped to 0..1. A new preview plays at 0.7.
    void setGain(float gain) noexcept;

    // Any thread: the last render found the song tempo outside what the stretcher can follow.
    [[nodiscard]] bool tempoRatioOutOfRange() const noexcept;

    // How often the stretcher has been restarted to the song position, for diagnostics and tests;
    // read it on the rendering thread.
    [[nodiscard]] std::uint64_t resynchronisationCount() const noexcept;

private:
    std::unique_ptr<Impl> impl;
};

// Decodes `asset` for a loop of `beats` quarter notes played at `outputSampleRate`. Runs on a
// worker; `cancelled` may be empty. std::runtime_error "Loop preview cancelled." when the cancel
// query answers true (before anything else, before each decoded chunk, after priming);
// std::invalid_argument for a request out of range, a loop above 64 MiB of decoded audio or a
// sample that is not finite; the errors of reserveMemoryRender and of reading the asset pass
// through. A failed build keeps nothing reserved.
[[nodiscard]] std::shared_ptr<BrowserLoopPreview>
makeBrowserLoopPreview(const AudioAsset& asset, double outputSampleRate, double beats,
                       const std::function<bool()>& cancelled);

} // namespace quillvane
