#pragma once

#include "engine/capture/PreparedAudioCapture.h"
#include "project/media/AudioMediaBudgets.h"
#include "recording/capture/RecordedAudioPass.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quillvane
{

inline constexpr std::uint64_t captureRingFrames = 65536;
inline constexpr std::uint64_t captureRingBlocks = 65536;
inline constexpr std::size_t maximumCapturePasses = 256;

struct CaptureBlockRecord
{
    std::uint64_t firstFrame = 0;
    std::uint64_t deviceClock = 0;
    std::int64_t transportPosition = 0;
    std::int32_t frameCount = 0;
};

struct CapturePass
{
    std::uint64_t startClock = 0;
    std::uint64_t endClock = 0;
    std::int64_t transportPosition = 0;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    std::uint8_t complete = 0;
};

// A pass as the message thread may read it while the device thread writes: word by word.
struct PublishedCapturePass
{
    std::atomic<std::uint64_t> startClock { 0 };
    std::atomic<std::uint64_t> endClock { 0 };
    std::atomic<std::int64_t> transportPosition { 0 };
    std::atomic<std::int64_t> startTick { 0 };
    std::atomic<std::int64_t> endTick { 0 };
    std::atomic<std::int32_t> state { 0 }; // 1 open, 2 closed, 3 complete
};

// What the engine knows of the device and transport at a sub-block, for the append's checks.
struct CaptureBlockContext
{
    std::uint64_t deviceClock = 0;
    std::int64_t transportPosition = 0;
    bool transportRunning = true;
    bool transportUnchanged = true;
    bool inputsUnchanged = true;
    std::int32_t renderLatency = 0;
    bool cancelRequested = false; // the capture's id is the engine's cancel request
};

// One audio capture shared by the device thread (producer), its writer thread (consumer) and
// the message thread. The device-thread members never lock, allocate or throw: every buffer is
// sized at construction. The two rings are single-producer/single-consumer; running past
// their capacity fails the take (reason 4) rather than waiting.
struct PreparedAudioCapture::Data
{
    explicit Data(const PreparedAudioRecording& recording);
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // --- device thread (audio thread: no locks, no allocation, no I/O) ---
    // Records the take id and opens pass 0 at the arming sample; false (reason 9) without room.
    bool arm(std::uint64_t takeId, std::uint64_t deviceClock, std::int64_t transportPosition,
             std::int64_t startTick) noexcept;
    // Appends the sub-block's input: `inputs[k]` is the device's k-th input buffer.
    void appendBlock(const float* const* inputs, int inputCount, int offset, int frames,
                     const CaptureBlockContext& context) noexcept;
    // Frames left before `maximumFrames`, at most `asked`.
    [[nodiscard]] std::uint64_t framesLeft(std::uint64_t deviceClock, std::uint64_t asked) const noexcept;
    bool openPass(std::uint64_t deviceClock, std::int64_t transportPosition, std::int64_t startTick) noexcept;
    void closePass(std::uint64_t deviceClock, std::int64_t endTick, bool complete) noexcept;
    // Ends the take at `deviceClock`; a normal stop keeps appending the latency tail.
    void stop(std::uint64_t deviceClock, std::int64_t endTick, bool failed) noexcept;
    void fail(std::int32_t failureReason) noexcept;

    [[nodiscard]] bool isStarted() const noexcept { return started.load(std::memory_order_acquire); }
    [[nodiscard]] bool isFinished() const noexcept { return finished.load(std::memory_order_acquire); }
    [[nodiscard]] bool isStopping() const noexcept { return stopping; }
    [[nodiscard]] bool passIsOpen() const noexcept { return passOpen; }
    [[nodiscard]] std::int32_t failureReason() const noexcept
    {
        return reason.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint64_t id() const noexcept { return captureId.load(std::memory_order_acquire); }

    // --- writer thread ---
    void runWriter() noexcept;

    PreparedAudioRecording request;
    std::vector<std::int32_t> ringChannels;
    std::vector<std::int32_t> deviceBufferOfChannel;
    std::vector<std::int32_t> leftColumn;
    std::vector<std::int32_t> rightColumn; // -1 for mono
    std::shared_ptr<RenderReservation> reservation;

    std::vector<float> sampleRing;
    std::vector<CaptureBlockRecord> blockRing;
    std::atomic<std::uint64_t> framesConsumed { 0 };
    std::atomic<std::uint64_t> framesAppended { 0 };
    std::atomic<std::uint64_t> blocksConsumed { 0 };
    std::atomic<std::uint64_t> blocksAppended { 0 };

    std::atomic<std::uint64_t> captureId { 0 };
    std::atomic<std::uint64_t> framesAtStop { 0 };
    std::atomic<std::int32_t> reason { 0 };
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> writerDone { false };
    std::atomic<bool> cancel { false };

    std::mutex captureMutex;
    std::condition_variable readyCondition;
    bool ready = false;
    std::string startError;
    std::string failureDetail; // written by the writer before writerDone
    std::vector<RecordedAudioPass> result;

    std::array<CapturePass, maximumCapturePasses> passes {};
    std::size_t passCount = 0;
    bool passOpen = false;
    std::array<PublishedCapturePass, maximumCapturePasses> publishedPasses {};
    std::atomic<std::size_t> publishedPassCount { 0 };
    std::atomic<std::uint64_t> publishedClockEnd { 0 };

    mutable std::mutex overviewMutex;
    std::vector<RecordingOverview> overviews;
    std::vector<std::uint64_t> framesPerPeak;

    std::uint64_t startClock = 0;
    std::uint64_t endFrame = 0;
    std::int64_t startTransportPosition = 0;
    std::int64_t correction = 0;
    bool stopping = false;

private:
    void finishNow() noexcept;
    void publishPass(std::size_t index, std::int32_t state) noexcept;
    [[nodiscard]] bool appendChecksPass(int inputCount, const float* const* inputs, int offset,
                                        std::uint64_t count) noexcept;
};

// Adds `count` interleaved frames at `mediaFrame` to an overview, halving it when full.
void addOverviewPeaks(RecordingOverview& overview, std::uint64_t& framesPerPeak, std::uint64_t mediaFrame,
                      const float* interleaved, std::uint64_t count);

} // namespace quillvane
