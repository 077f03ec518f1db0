/*
 * Prepares and runs the device-thread side of one audio capture. The constructor validates the
 * request and sizes every buffer up front. arm, openPass and closePass keep a fixed table of
 * passes, mirrored into atomics for other threads. appendBlock copies each device sub-block into
 * an interleaved sample ring and a block ring, which the writer thread drains. fail latches the
 * first nonzero reason and marks the capture finished. stop either fails the take or sets
 * endFrame, so appending continues through the latency correction before finishing.
 * addOverviewPeaks folds written frames into min/max peaks and halves the resolution when the peak
 * list fills.
 */
#include "engine/capture/AudioCaptureData.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// Binary search that gives the column of `channel` in an ascending list. If the channel is absent,
// the result is its insertion point, which may equal the size. Example: channels {2,5,7} and
// channel 5 give 1.
std::int32_t columnOf(const std::vector<std::int32_t>& channels, std::int32_t channel) noexcept
{
    const auto found = std::lower_bound(channels.begin(), channels.end(), channel);
    return static_cast<std::int32_t>(found - channels.begin());
}

} // namespace

PreparedAudioCapture::Data::Data(const PreparedAudioRecording& recording)
    : request(recording)
{
    // Validation runs before any column or buffer index is derived from the request.
    validateAudioRecording(request);
    // correction is used as a frame count in two places. stop adds it to endFrame, and the writer
    // skips that many leading frames.
    correction = latencyCorrection(request);

    // Gathers every input used by any destination, then sorts and dedupes them, so a shared input
    // occupies one ring column. Example: destinations (3,4) and (4,-1) give ringChannels {3,4}.
    for (const AudioRecordingDestination& destination : request.destinations)
    {
        ringChannels.push_back(destination.firstInput);
        if (destination.secondInput != -1)
            ringChannels.push_back(destination.secondInput);
    }
    std::sort(ringChannels.begin(), ringChannels.end());
    ringChannels.erase(std::unique(ringChannels.begin(), ringChannels.end()), ringChannels.end());
    for (const std::int32_t channel : ringChannels)
        deviceBufferOfChannel.push_back(columnOf(request.enabledInputs, channel));
    for (const AudioRecordingDestination& destination : request.destinations)
    {
        // Gives each destination its ring columns. In the example above, (3,4) gets left 0 and
        // right 1, and (4,-1) gets left 1 and right -1.
        leftColumn.push_back(columnOf(ringChannels, destination.firstInput));
        rightColumn.push_back(
            destination.secondInput == -1 ? -1 : columnOf(ringChannels, destination.secondInput));
    }

    // Counts 128 KiB units: one per destination, two per ring channel, plus 20. Example: 2
    // destinations and 2 ring channels give 26 units, which is 3,407,872 bytes.
    const std::uint64_t units = request.destinations.size() + 2 * ringChannels.size() + 20;
    reservation = reserveMemoryRender(units * 128 * 1024);

    // Frame f of the take lives at offset (f % captureRingFrames) * channels. With 2 channels the
    // ring holds 131072 floats.
    sampleRing.assign(captureRingFrames * ringChannels.size(), 0.0f);
    blockRing.assign(captureRingBlocks, CaptureBlockRecord {});
    // Overviews and framesPerPeak are indexed like destinations, which the writer relies on. Every
    // overview starts at 256 frames per peak, with its full peak capacity reserved.
    for (const AudioRecordingDestination& destination : request.destinations)
    {
        RecordingOverview overview;
        overview.trackId = destination.trackId;
        overview.channelCount = destination.secondInput == -1 ? 1 : 2;
        overview.peaks.reserve(maximumOverviewPeaks);
        overviews.push_back(std::move(overview));
        framesPerPeak.push_back(256);
    }
}

void PreparedAudioCapture::Data::fail(std::int32_t failureReason) noexcept
{
    // The compare-exchange from 0 keeps only the first failure. Later calls still set finished but
    // leave the reason unchanged.
    std::int32_t expected = 0;
    reason.compare_exchange_strong(expected, failureReason);
    finished.store(true, std::memory_order_release);
}

// Ends the capture without a reason. It is used when the stop tail is complete or another thread
// has already set a reason.
void PreparedAudioCapture::Data::finishNow() noexcept
{
    finished.store(true, std::memory_order_release);
}

// Copies the pass field by field into its published atomics. state is written last, and every
// store is relaxed.
void PreparedAudioCapture::Data::publishPass(std::size_t index, std::int32_t state) noexcept
{
    const CapturePass& pass = passes[index];
    PublishedCapturePass& published = publishedPasses[index];
    published.startClock.store(pass.startClock, std::memory_order_relaxed);
    published.endClock.store(pass.endClock, std::memory_order_relaxed);
    published.transportPosition.store(pass.transportPosition, std::memory_order_relaxed);
    published.startTick.store(pass.startTick, std::memory_order_relaxed);
    published.endTick.store(pass.endTick, std::memory_order_relaxed);
    published.state.store(state, std::memory_order_relaxed);
}

// startClock is the device clock of take frame 0, and appendBlock requires each block to start at
// startClock plus the frames already appended. started is set before pass 0 opens, so a failed
// openPass leaves a capture that is both started and finished.
bool PreparedAudioCapture::Data::arm(std::uint64_t takeId, std::uint64_t deviceClock,
                                     std::int64_t transportPosition, std::int64_t startTick) noexcept
{
    captureId.store(takeId, std::memory_order_release);
    startClock = deviceClock;
    startTransportPosition = transportPosition;
    publishedClockEnd.store(deviceClock, std::memory_order_release);
    started.store(true, std::memory_order_release);
    return openPass(deviceClock, transportPosition, startTick);
}

bool PreparedAudioCapture::Data::openPass(std::uint64_t deviceClock, std::int64_t transportPosition,
                                          std::int64_t startTick) noexcept
{
    // Refuses a second open pass or a pass beyond maximumCapturePasses, and fails the whole
    // capture with reason 9.
    if (passOpen || passCount >= maximumCapturePasses)
    {
        fail(9);
        return false;
    }
    // A new pass starts empty: its end clock equals its start clock and its end tick equals its
    // start tick.
    passes[passCount] = { deviceClock, deviceClock, transportPosition, startTick, startTick, 0 };
    publishPass(passCount, 1);
    ++passCount;
    passOpen = true;
    // The count is stored only after the new slot has been published.
    publishedPassCount.store(passCount, std::memory_order_relaxed);
    return true;
}

void PreparedAudioCapture::Data::closePass(std::uint64_t deviceClock, std::int64_t endTick,
                                           bool complete) noexcept
{
    // Closing when no pass is open does nothing, so stop can call this unconditionally.
    if (!passOpen)
        return;
    passOpen = false;
    CapturePass& pass = passes[passCount - 1];
    if (deviceClock <= pass.startClock)
    {
        // Nothing was recorded in it: it is not a pass at all.
        publishedPasses[passCount - 1].state.store(0, std::memory_order_relaxed);
        // Dropping passCount lets the next openPass reuse this slot.
        --passCount;
        publishedPassCount.store(passCount, std::memory_order_relaxed);
        return;
    }
    pass.endClock = deviceClock;
    pass.endTick = endTick;
    pass.complete = complete ? 1 : 0;
    // A complete pass publishes state 3; any other closed pass publishes 2.
    publishPass(passCount - 1, complete ? 3 : 2);
}

std::uint64_t PreparedAudioCapture::Data::framesLeft(std::uint64_t deviceClock,
                                                     std::uint64_t asked) const noexcept
{
    // Unsigned arithmetic: once used reaches maximumFrames the result is 0. Example: maximumFrames
    // 1000, used 900 and asked 256 give 100.
    const std::uint64_t used = deviceClock - startClock;
    const std::uint64_t left = used >= request.maximumFrames ? 0 : request.maximumFrames - used;
    return std::min(left, asked);
}

void PreparedAudioCapture::Data::stop(std::uint64_t deviceClock, std::int64_t endTick, bool failed) noexcept
{
    // The pass is closed as incomplete before any early return below.
    closePass(deviceClock, endTick, false);
    // A repeated stop, or a stop after the capture has finished, changes nothing further.
    if (isFinished() || stopping)
        return;
    const std::uint64_t recorded = deviceClock - startClock;
    // A failed stop, a stop before arm, or a stop with zero recorded frames all end with reason 1.
    if (failed || !isStarted() || recorded == 0)
    {
        fail(1);
        return;
    }
    if (recorded > request.maximumFrames)
    {
        fail(9);
        return;
    }
    framesAtStop.store(recorded, std::memory_order_release);
    // Extends the append target by the correction, because the writer drops that many leading
    // frames. Example: recorded 48000 and correction 256 give endFrame 48256. The writer skips
    // frames 0 to 255 and writes 48000 frames, matching framesAtStop.
    endFrame = recorded + static_cast<std::uint64_t>(correction);
    stopping = true;
    // If the ring already holds the whole tail, the capture finishes here. Otherwise appendBlock
    // finishes it when the tail reaches endFrame.
    if (framesAppended.load(std::memory_order_relaxed) >= endFrame)
        finishNow();
}

bool PreparedAudioCapture::Data::appendChecksPass(int inputCount, const float* const* inputs, int offset,
                                                  std::uint64_t count) noexcept
{
    // Every ring column's device buffer must exist in this callback; if any is missing, the
    // capture fails with reason 2.
    for (const std::int32_t buffer : deviceBufferOfChannel)
        if (buffer >= inputCount || inputs == nullptr || inputs[buffer] == nullptr)
        {
            fail(2);
            return false;
        }
    const std::uint64_t appended = framesAppended.load(std::memory_order_relaxed);
    // The frames still unread after this block must fit in the ring, and at least one block record
    // must stay free. Example: appended 70000, consumed 10000 and count 512 give 60512, which
    // passes.
    if (appended + count - framesConsumed.load(std::memory_order_acquire) > captureRingFrames ||
        blocksAppended.load(std::memory_order_relaxed) - blocksConsumed.load(std::memory_order_acquire) >
            captureRingBlocks - 1)
    {
        fail(4);
        return false;
    }
    // Every sample is checked for NaN or infinity before anything is copied, so a rejected block
    // writes nothing to the ring.
    for (const std::int32_t buffer : deviceBufferOfChannel)
    {
        const float* samples = inputs[buffer] + offset;
        for (std::uint64_t frame = 0; frame < count; ++frame)
            if (!std::isfinite(samples[frame]))
            {
                fail(3);
                return false;
            }
    }
    return true;
}

void PreparedAudioCapture::Data::appendBlock(const float* const* inputs, int inputCount, int offset,
                                             int frames, const CaptureBlockContext& context) noexcept
{
    // These context checks run before the started check, so they can fail a capture that is not
    // yet armed. A transport change is tolerated while stopping, so the tail can still be taken.
    if (context.cancelRequested)
        return fail(1);
    if (!context.inputsUnchanged)
        return fail(6);
    if (!stopping && !context.transportUnchanged)
        return fail(8);
    if (context.renderLatency != request.renderLatency)
        return fail(7);

    // Blocks arriving before arm or after finish are dropped without failing.
    if (!isStarted() || isFinished())
        return;
    if (cancel.load(std::memory_order_acquire))
        return fail(1);
    if (reason.load(std::memory_order_acquire) != 0)
        return finishNow();

    const std::uint64_t appended = framesAppended.load(std::memory_order_relaxed);
    // Blocks must be contiguous on the device clock. Any gap or overlap ends with reason 8.
    if (context.deviceClock != startClock + appended)
        return fail(8);
    std::int64_t count = frames;
    if (!stopping)
    {
        if (!context.transportRunning)
            return fail(8);
        // Outside loop mode, the transport position must advance frame for frame with the take.
        // Loop recordings skip this check.
        if (!request.bounds.loop &&
            context.transportPosition != startTransportPosition + static_cast<std::int64_t>(appended))
            return fail(8);
        if (appended + static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)) > request.maximumFrames)
            return fail(9);
    }
    else
    {
        // Clips the block to the remaining tail. Example: endFrame 48256, appended 48000 and 512
        // frames give count 256.
        count = std::min<std::int64_t>(count, static_cast<std::int64_t>(endFrame - appended));
    }
    if (count < 0 || count > static_cast<std::int64_t>(captureRingFrames))
        return fail(4);
    // A zero count finishes the capture. It comes from an empty sub-block or from a tail that has
    // already been reached.
    if (count == 0)
        return finishNow();
    const auto frameCount = static_cast<std::uint64_t>(count);
    if (!appendChecksPass(inputCount, inputs, offset, frameCount))
        return;

    const std::size_t channels = ringChannels.size();
    for (std::uint64_t frame = 0; frame < frameCount; ++frame)
    {
        // Writes each frame interleaved into its ring slot, wrapping at captureRingFrames.
        float* slot = sampleRing.data() + ((appended + frame) % captureRingFrames) * channels;
        for (std::size_t column = 0; column < channels; ++column)
            slot[column] = inputs[deviceBufferOfChannel[column]][static_cast<std::uint64_t>(offset) + frame];
    }
    const std::uint64_t block = blocksAppended.load(std::memory_order_relaxed);
    // The block record and samples are written before the release stores below. The writer's
    // acquire load of blocksAppended therefore sees them.
    blockRing[block % captureRingBlocks] = { appended, context.deviceClock, context.transportPosition,
                                             static_cast<std::int32_t>(frameCount) };
    framesAppended.store(appended + frameCount, std::memory_order_release);
    blocksAppended.store(block + 1, std::memory_order_release);
    // Advertises the device clock just past this block.
    publishedClockEnd.store(context.deviceClock + frameCount, std::memory_order_release);
    if (stopping && appended + frameCount >= endFrame)
        finishNow();
}

// Keeps peaks of framesPerPeak frames each. When the list is full and a new peak is needed,
// adjacent pairs merge and framesPerPeak doubles. Example: 4096 peaks of 256 frames become 2048
// peaks of 512 frames.
void addOverviewPeaks(RecordingOverview& overview, std::uint64_t& framesPerPeak, std::uint64_t mediaFrame,
                      const float* interleaved, std::uint64_t count)
{
    const std::uint32_t channels = overview.channelCount;
    auto& peaks = overview.peaks;
    std::uint64_t frame = 0;
    while (frame < count)
    {
        // A new peak is started only when there is no peak yet or the last one is full.
        if (peaks.empty() || peaks.back().frameCount >= framesPerPeak)
        {
            if (peaks.size() >= maximumOverviewPeaks)
            {
                for (std::size_t index = 0; index < peaks.size() / 2; ++index)
                {
                    const RecordingOverviewPeak& a = peaks[2 * index];
                    const RecordingOverviewPeak& b = peaks[2 * index + 1];
                    // The merge is done in place: slot index is written only after entries 2*index
                    // and 2*index+1 are read, and later pairs lie beyond index.
                    peaks[index] = { a.firstFrame,
                                     a.frameCount + b.frameCount,
                                     std::min(a.leftMinimum, b.leftMinimum),
                                     std::max(a.leftMaximum, b.leftMaximum),
                                     std::min(a.rightMinimum, b.rightMinimum),
                                     std::max(a.rightMaximum, b.rightMaximum) };
                }
                peaks.resize(peaks.size() / 2);
                framesPerPeak *= 2;
            }
            // The new peak is seeded from its first frame, so its min and max start from real
            // data. Mono copies left into right.
            const float left = interleaved[frame * channels];
            const float right = channels == 2 ? interleaved[frame * channels + 1] : left;
            peaks.push_back({ mediaFrame + frame, 0, left, left, right, right });
        }
        RecordingOverviewPeak& peak = peaks.back();
        // Takes the frames still needed to fill the peak, bounded by the input left. Example: 256
        // per peak, 200 already in it and 100 remaining give 56.
        const std::uint64_t take = std::min(framesPerPeak - peak.frameCount, count - frame);
        for (std::uint64_t k = 0; k < take; ++k)
        {
            const float left = interleaved[(frame + k) * channels];
            const float right = channels == 2 ? interleaved[(frame + k) * channels + 1] : left;
            peak.leftMinimum = std::min(peak.leftMinimum, left);
            peak.leftMaximum = std::max(peak.leftMaximum, left);
            peak.rightMinimum = std::min(peak.rightMinimum, right);
            peak.rightMaximum = std::max(peak.rightMaximum, right);
        }
        peak.frameCount += take;
        frame += take;
    }
}

} // namespace quillvane
