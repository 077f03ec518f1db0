/*
 * The writer sets ready under captureMutex once setup succeeds, then drains blocks through the
 * SPSC counters, releasing ring space as it goes. Before finishing it publishes either the passes
 * in result or an error in failureDetail, and writerDone is stored last. Any exception becomes
 * reason 5 unless a reason already exists.
 */
#include "engine/capture/AudioCaptureData.h"
#include "engine/capture/AudioCaptureTestHooks.h"
#include "project/media/AudioMediaWriter.h"
#include "project/media/MediaFiles.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

// The writer thread of an audio capture: it checks the disk, creates one media file per
// destination, then moves the device thread's ring into them, block by block, and finally turns
// the files and the pass table into the take's passes. It polls, sleeping a millisecond only
// when no block is waiting.

namespace quillvane
{
namespace
{

// A value of -1 means no override; the test hook sets any other value.
std::atomic<std::int64_t> freeSpaceOverride { -1 };
std::atomic<bool> writerStalled { false };

// A 16 MiB margin is added on top of the space needed for the audio.
constexpr std::uint64_t spareBytes = 16ull * 1024 * 1024;

std::uint64_t availableSpace()
{
    const std::int64_t override = freeSpaceOverride.load();
    if (override >= 0)
        return static_cast<std::uint64_t>(override);
    // An empty folder path throws with errno. Otherwise the filesystem's available bytes are used.
    const std::filesystem::path folder = privateMediaDirectory();
    if (folder.empty())
        throw std::system_error(errno, std::generic_category(), "Find the private media folder");
    return std::filesystem::space(folder).available;
}

// Frees the scratch buffer with the same 32-byte aligned form that allocated it.
struct AlignedDelete
{
    void operator()(float* buffer) const noexcept { ::operator delete[](buffer, std::align_val_t(32)); }
};

} // namespace

void setCaptureFreeSpaceOverride(std::optional<std::uint64_t> bytes) noexcept
{
    freeSpaceOverride.store(bytes ? static_cast<std::int64_t>(*bytes) : -1);
}

void setCaptureWriterStalled(bool stalled) noexcept
{
    writerStalled.store(stalled);
}

void PreparedAudioCapture::Data::runWriter() noexcept
{
    std::vector<AudioMediaWriter> writers;
    std::vector<std::shared_ptr<AudioAsset>> media;
    std::unique_ptr<float[], AlignedDelete> buffer;
    std::string detail;
    try
    {
        // Needs 4 bytes per sample times the channel count times maximumFrames per destination,
        // plus the margin. Example: one stereo track with 2,880,000 frames needs 23,040,000 +
        // 16,777,216 = 39,817,216 bytes.
        std::uint64_t required = spareBytes;
        for (const AudioRecordingDestination& destination : request.destinations)
            required += (destination.secondInput == -1 ? 1u : 2u) * request.maximumFrames * 4;
        if (availableSpace() < required)
            throw std::runtime_error("Not enough free disk space for all armed audio tracks.");

        const auto rate = static_cast<std::uint32_t>(std::round(request.sampleRate));
        for (const AudioRecordingDestination& destination : request.destinations)
            writers.push_back(AudioMediaWriter::openEnded(
                destination.takeName.empty() ? std::string("Recorded audio") : destination.takeName, rate,
                destination.secondInput == -1 ? 1 : 2, request.maximumFrames));
        // The scratch buffer holds captureRingFrames stereo frames. appendBlock never queues a
        // larger block.
        buffer.reset(static_cast<float*>(
            ::operator new[](captureRingFrames * 2 * sizeof(float), std::align_val_t(32))));

        {
            // ready tells waiters that setup succeeded. On failure it is set later, along with
            // startError.
            const std::scoped_lock lock(captureMutex);
            ready = true;
        }
        readyCondition.notify_all();

        const std::size_t channels = ringChannels.size();
        const auto skipUntil = static_cast<std::uint64_t>(correction);
        for (;;)
        {
            if (cancel.load(std::memory_order_acquire))
            {
                fail(1);
                break;
            }
            // Any reason stops draining at once, even with blocks still queued.
            if (reason.load(std::memory_order_acquire) != 0)
                break;
            const std::uint64_t consumed = blocksConsumed.load(std::memory_order_relaxed);
            // While stalled, blocks stay queued, so the device thread eventually fails with reason
            // 4.
            if (!writerStalled.load(std::memory_order_relaxed) &&
                consumed < blocksAppended.load(std::memory_order_acquire))
            {
                // The record is copied by value because its slot may be reused once blocksConsumed
                // advances.
                const CaptureBlockRecord block = blockRing[consumed % captureRingBlocks];
                const auto frames = static_cast<std::uint64_t>(block.frameCount);
                // Drops the frames before skipUntil. Example: skipUntil 256 and a block at frame 0
                // of 512 frames give skip 256 and count 256. A later block at 512 skips nothing.
                const std::uint64_t skip =
                    block.firstFrame < skipUntil ? std::min(skipUntil - block.firstFrame, frames) : 0;
                const std::uint64_t count = frames - skip;
                if (count > 0)
                {
                    // overviewMutex is held while peaks change, so readers never see a
                    // half-updated overview.
                    const std::scoped_lock lock(overviewMutex);
                    for (std::size_t index = 0; index < writers.size(); ++index)
                    {
                        const std::int32_t left = leftColumn[index];
                        const std::int32_t right = rightColumn[index];
                        const std::size_t width = right < 0 ? 1 : 2;
                        for (std::uint64_t frame = 0; frame < count; ++frame)
                        {
                            const float* slot =
                                sampleRing.data() +
                                ((block.firstFrame + skip + frame) % captureRingFrames) * channels;
                            buffer[frame * width] = slot[left];
                            if (right >= 0)
                                buffer[frame * width + 1] = slot[right];
                        }
                        writers[index].append(buffer.get(), count);
                        // Media frame is ring frame minus correction, so the first written frame
                        // is media frame 0.
                        addOverviewPeaks(overviews[index], framesPerPeak[index],
                                         block.firstFrame + skip - skipUntil, buffer.get(), count);
                    }
                }
                // Ring space, skipped frames included, is released only after every writer has
                // copied the block.
                framesConsumed.store(block.firstFrame + frames, std::memory_order_release);
                blocksConsumed.store(consumed + 1, std::memory_order_release);
                continue;
            }
            // The loop exits only when the capture has finished and every appended block is
            // drained.
            if (finished.load(std::memory_order_acquire) &&
                blocksConsumed.load(std::memory_order_relaxed) ==
                    blocksAppended.load(std::memory_order_acquire))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        const std::uint64_t stopFrames = framesAtStop.load(std::memory_order_acquire);
        // Passes are built only for a clean finish with a nonzero stop length.
        if (reason.load(std::memory_order_acquire) == 0 && finished.load(std::memory_order_acquire) &&
            stopFrames != 0)
        {
            for (const AudioMediaWriter& writer : writers)
                if (writer.writtenFrames() != stopFrames)
                    throw std::runtime_error(
                        "Audio capture ended before every track had the same complete length.");
            for (AudioMediaWriter& writer : writers)
                media.push_back(writer.finish());
            std::vector<RecordedAudioPass> passesOut;
            // The result is ordered by track and then by pass, and each track receives every pass.
            for (std::size_t index = 0; index < writers.size(); ++index)
                for (std::size_t number = 0; number < passCount; ++number)
                {
                    const CapturePass& pass = passes[number];
                    RecordedAudioPass out;
                    out.trackId = request.destinations[index].trackId;
                    out.media = media[index];
                    // The offset into the media is the pass start relative to the take start.
                    // Example: take 1000, pass 1480 to 2480 give offset 480 and length 1000.
                    out.sourceOffset = static_cast<std::int64_t>(pass.startClock - startClock);
                    out.length = static_cast<std::int64_t>(pass.endClock - pass.startClock);
                    out.startTick = pass.startTick;
                    out.endTick = pass.endTick;
                    out.timelineStart = static_cast<double>(pass.transportPosition) / request.sampleRate;
                    out.captureStart = pass.startClock;
                    out.captureEnd = pass.endClock;
                    out.passIndex = static_cast<std::uint32_t>(number);
                    out.complete = pass.complete;
                    out.inputLatency = request.inputLatency;
                    out.outputLatency = request.outputLatency;
                    out.renderLatency = request.renderLatency;
                    out.extraLatency = request.extraLatency;
                    const auto mediaFrames = static_cast<std::int64_t>(out.media->frameCount());
                    // Every pass window must lie inside its media file.
                    if (out.sourceOffset > mediaFrames || mediaFrames - out.sourceOffset < out.length)
                        throw std::runtime_error("A recorded pass exceeds its complete source window.");
                    passesOut.push_back(std::move(out));
                }
            result = std::move(passesOut);
        }
    }
    catch (const std::exception& error)
    {
        detail = error.what();
        std::int32_t expected = 0;
        reason.compare_exchange_strong(expected, 5);
    }
    catch (...)
    {
        detail = "An unknown audio storage failure occurred.";
        std::int32_t expected = 0;
        reason.compare_exchange_strong(expected, 5);
    }

    // Cleanup runs on success and on failure alike.
    buffer.reset();
    for (AudioMediaWriter& writer : writers)
        writer.abort(); // a finished writer has nothing left to discard
    writers.clear();
    // A failed take keeps neither passes nor media.
    if (reason.load(std::memory_order_acquire) != 0)
    {
        result.clear();
        media.clear();
    }
    {
        // If setup failed before ready was set, startError carries the detail and waiters are
        // woken.
        const std::scoped_lock lock(captureMutex);
        failureDetail = detail;
        if (!ready)
        {
            startError = detail;
            ready = true;
        }
    }
    readyCondition.notify_all();
    // Stored after result and failureDetail are final.
    writerDone.store(true, std::memory_order_release);
}

} // namespace quillvane
