/*
 * Renders one block of the loaded song by cutting it into sub-blocks, each ending at the next
 * boundary: loop end, arrangement end, tempo mark, count-in end, automation grid step, take or
 * live-event boundary, or the sub-block size cap. renderBlock is the guarded entry: it silences
 * the buffers, skips rendering when nothing is loaded or a failure is latched, turns any exception
 * into a failure code, and times the call. renderLoadedBlock first takes in what the message
 * thread published. For each sub-block it then settles the transport, fills the tick table, runs
 * the graph, applies mutes and fades, rejects non-finite samples and advances the clocks. After
 * the loop it meters, clips and publishes.
 */
#include "engine/ArrangementEngineImpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// The render core: one block of the loaded song, on whatever thread renders it (the device
// callback, a self-check hook, an offline render). Audio thread: no locks, no allocation, no
// I/O, and nothing escapes it; every fault becomes a failure code and silence.

namespace quillvane
{
namespace
{

std::int64_t rampLength(double rate) noexcept
{
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(rate * 0.005)));
}

// A negative frame count is treated as zero, so fill_n never receives a negative size.
void silence(float* left, float* right, std::int32_t frames) noexcept
{
    std::fill_n(left, std::max(0, frames), 0.0f);
    std::fill_n(right, std::max(0, frames), 0.0f);
}

// Monotonic seconds. Both callers only take differences of it, so the clock's epoch plays no part.
double steadySeconds() noexcept
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// While the transport runs with a valid loop, a position before the loop start is mapped into the
// loop at the same distance back from the loop end. Take loopStart 100 and loopEnd 200: p = 50
// gives -50 % 100 = -50, then (200 - 50 - 100) % 100 = 50, so p becomes 150; p = -30 becomes 170.
// Positions at or past loopEnd are not wrapped, only clamped to [0, musicalEndSample].
std::int64_t ArrangementEngine::Impl::wrapPosition(std::int64_t p) const noexcept
{
    if (transportRunning && loopEnabled && loopStart < loopEnd && p < loopStart)
    {
        const std::int64_t length = loopEnd - loopStart;
        p = loopStart + ((loopEnd + (p - loopStart) % length - loopStart) % length);
    }
    return std::clamp(p, std::int64_t { 0 }, std::max<std::int64_t>(0, musicalEndSample));
}

// Returns the tick (960 per quarter) of a sample, rounded to nearest and capped at the
// arrangement's end tick, or 0 without a schedule. For example, if the schedule puts sample 36000
// at quarter 1.5, the result is tick 1440.
std::int64_t ArrangementEngine::Impl::tickAt(std::int64_t p) const noexcept
{
    if (scheduleInUse == nullptr)
        return 0;
    return std::min<std::int64_t>(scheduleInUse->arrangementEndTick,
                                  std::llround(scheduleInUse->quarterAtSample(p) * 960.0));
}

// Counts the callback and counts an overrun when the call took longer than the audio it produced;
// 512 frames at 48 kHz allow about 10.7 ms. It also keeps the longest time seen.
void ArrangementEngine::Impl::countCallback(double startSeconds, std::int32_t frames) noexcept
{
    renderCallbacks.fetch_add(1);
    const double elapsed = steadySeconds() - startSeconds;
    if (sampleRate > 0.0 && elapsed > static_cast<double>(frames) / sampleRate)
        overruns.fetch_add(1);
    if (elapsed > longestProcessingTime.load(std::memory_order_relaxed))
        longestProcessingTime.store(elapsed, std::memory_order_relaxed);
}

void ArrangementEngine::Impl::renderBlock(float* left, float* right, std::int32_t frames, double blockTime,
                                          const float* const* inputs, std::int32_t inputCount) noexcept
{
    // Timing starts first, so the measured time covers the whole call, early returns included.
    const double startSeconds = steadySeconds();
    // The capture request is read before rendering. Only a request already pending when this block
    // began can be acknowledged; one that arrives mid-block waits for the next block.
    const std::uint64_t request = presetCaptureRequest.load();
    // Zeroing first means every early return and every failure leaves silence in both buffers.
    silence(left, right, frames);
    if (!loaded.load(std::memory_order_acquire) || failureCode.load() != noEngineFailure)
    {
        // With nothing loaded or a failure latched, pending captures are given up and the block
        // stays silent, but the callback is still counted.
        abandonCaptures(2);
        countCallback(startSeconds, frames);
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    try
    {
        // A capture request counts as handled only after a block that rendered successfully, had
        // at least one frame and left no failure behind.
        if (renderLoadedBlock(left, right, frames, blockTime, inputs, inputCount) && frames >= 1 &&
            failureCode.load() == noEngineFailure)
            presetCaptureAcknowledged.store(request);
    }
    catch (...)
    {
        // Any exception thrown during rendering becomes a streaming failure with no node (-1), and
        // whatever was partly written is wiped.
        setFailure(pluginFailedDuringStreaming, -1);
        silence(left, right, frames);
    }
    countCallback(startSeconds, frames);
}

bool ArrangementEngine::Impl::renderLoadedBlock(float* left, float* right, std::int32_t frames,
                                                double blockTime, const float* const* inputs,
                                                std::int32_t inputCount)
{
    // Failure exit. The code is recorded unless it is noEngineFailure, which callers pass when a
    // failure is already set so that it is not overwritten. The whole block is silenced, including
    // sub-blocks already rendered.
    const auto fail = [&](std::int32_t code, std::int32_t node)
    {
        if (code != noEngineFailure)
            setFailure(code, node);
        silence(left, right, frames);
        return false;
    };

    // 4. The block's place on the device clock.
    const double start = blockTime > 0.0 ? blockTime : clockCursor > 0.0 ? clockCursor : counterSeconds();
    blockStartTime = start;
    clockCursor = start;
    lastBlockDuration = static_cast<double>(frames) / sampleRate;
    blockInputs = inputs;
    blockInputCount = inputCount;

    // 5. What the message thread published; the schedule first, so a transport state made for
    // it lands in its time.
    applyPendingSchedule();
    applyTransportState();
    applyPendingSoloAudition();
    takeInputRoutes();
    // Published here with the freshly applied schedule and transport, and again at the end with
    // the advanced position.
    publishPlayhead();
    beginLiveMidiBlock();
    beginTakeBlock();

    // 6.
    if (loopEnabled && loopStart >= loopEnd)
        return fail(invalidTransportState, -1);

    // Length of the fade-in that follows a latency replan, in samples.
    const std::int64_t fadeLength = rampLength(sampleRate);
    runningPeakLeft = 0.0f;
    runningPeakRight = 0.0f;
    std::int32_t done = 0;
    // Each pass renders m frames starting at done. m is narrowed below so that no boundary falls
    // inside a sub-block.
    while (done < frames)
    {
        // 7.1 A plug-in that reported a new latency gets a new plan, faded through.
        if (!planDelayCompensation(true))
            return fail(noEngineFailure, -1);
        // When a replan asks for a fade, the output is first silenced for at least the new latency
        // and then faded in.
        if (latencyFadeSamples > 0)
        {
            silenceCountdown = std::max(silenceCountdown, latencyFadeLatency);
            fadeInCountdown = latencyFadeSamples;
            latencyFadeSamples = 0;
        }

        // 7.2 The count-in plays no arrangement material.
        const bool countInSubBlock = transportRunning && countInElapsed < countInTotal;
        // Stopping the transport for a count-in sub-block keeps the position, loop wrap, end check
        // and tick table still. It is switched back on after the sub-block, in 7.17.
        if (countInSubBlock)
            transportRunning = false;

        // A pass that reached the loop end closes before the transport wraps.
        stepTakeWindow();

        // 7.4 Loop wrap.
        if (transportRunning && loopEnabled && (position < loopStart || position >= loopEnd))
        {
            // Each node's chase state and event cursor are restored from the loop-start states
            // computed when the schedule was applied. Nodes with an open monitor session are only
            // marked to chase; others are hard reset. The index stays below maxGraphNodes, the
            // bound the state arrays are filled to.
            position = loopStart;
            for (std::size_t index = 0; index < nodes.size() && index < maxGraphNodes; ++index)
            {
                GraphNode& node = *nodes[index];
                node.pendingChase = loopStartStates[index];
                node.eventIndex = loopStartStates[index].eventsApplied;
                if (node.monitorSessionOpen)
                    node.chasePending = true;
                else
                    node.hardReset();
            }
        }

        // 7.5 End of the arrangement.
        if (transportRunning && !loopEnabled && position >= playbackEndSample)
        {
            // Past the playback end, with no loop, the transport stops and each node's pending
            // chase is emptied rather than set to a position.
            transportRunning = false;
            playing.store(false);
            for (auto& node : nodes)
            {
                node->pendingChase = MidiChaseState {};
                if (node->monitorSessionOpen)
                    node->chasePending = true;
                else
                    node->hardReset();
            }
        }

        // 7.6 The sub-block ends at every boundary that lies inside it.
        updateMidiHistorySection(countInSubBlock);
        // Example: at position 1000, with loopEnd 1500 and the first later tempo mark at 1200, m
        // drops to 200, so the new tempo begins a sub-block. The break takes the first mark after
        // the position, so only a start-ordered tempoMarks list yields the nearest one.
        std::int64_t m = std::min<std::int64_t>(static_cast<std::int64_t>(maxSubBlockFrames), frames - done);
        if (countInSubBlock)
            m = std::min(m, countInTotal - countInElapsed);
        if (transportRunning)
        {
            m = std::min(m, (loopEnabled ? loopEnd : playbackEndSample) - position);
            if (scheduleInUse != nullptr)
                for (const auto& mark : scheduleInUse->tempoMarks)
                    if (mark.startSample > position)
                    {
                        m = std::min(m, mark.startSample - position);
                        break;
                    }
        }

        // 7.7 Plug-in automation reads on a 32-sample grid.
        if (scheduleInUse != nullptr && scheduleInUse->pluginAutomation)
        {
            // While looping, each active lane reads at its latency-shifted position, wrapped into
            // the loop. The cut falls at that lane's next multiple of 32 and at the loop end. For
            // example, a lane position of 70 gives 70 % 32 = 6, so m is at most 26 and the next
            // sub-block starts at 96.
            if (transportRunning && loopEnabled)
            {
                for (std::size_t index = 0; index < nodes.size(); ++index)
                {
                    const ScheduleTrack* track = nodes[index]->scheduleTrack;
                    if (track == nullptr)
                        continue;
                    for (const std::int32_t lane : track->activeParameterLanes)
                    {
                        const auto& bound = track->lanes[static_cast<std::size_t>(lane)];
                        const std::int64_t q = wrapPosition(position - bound.latencyOffset);
                        m = std::min(m, 32 - (((q % 32) + 32) % 32));
                        if (q < loopEnd)
                            m = std::min(m, loopEnd - q);
                    }
                }
            }
            else
            {
                // Otherwise each set bit k of livePhaseMask is a grid phase, and m stops at the
                // next sample whose distance from k is a multiple of 32. With k = 5 and position
                // 100, (100 + 27) % 32 = 31 limits m to 1, and the next sub-block starts at 101,
                // which is 96 + 5.
                for (std::int64_t k = 0; k < 32; ++k)
                    if ((livePhaseMask & (1u << k)) != 0)
                        m = std::min(m, 32 - ((((position + 32 - k) % 32) + 32) % 32));
            }
        }

        // Live events play when due (the next one due starts the next sub-block), and a recording
        // take's boundaries start sub-blocks too.
        m = limitTakeSubBlock(m, done);
        updateMidiHistorySection(countInSubBlock);

        // 7.8
        if (m < 1)
            return fail(invalidTransportState, -1);
        // Here m lies between 1 and frames - done, so the narrowing to int32 is exact. The tick
        // table then holds one tick per frame while running; while stopped, every entry holds the
        // same tick.
        const auto frameCount = static_cast<std::int32_t>(m);

        // 7.10 Tick table.
        for (std::int32_t i = 0; i < frameCount; ++i)
            tickTable[static_cast<std::size_t>(i)] =
                tickAt(wrapPosition(position + (transportRunning ? i : 0)));

        // Recorded input is taken before the graph renders the sub-block.
        appendTakeInput(frameCount, done);

        // 7.11 The graph.
        latencyChangedInBlock = false;
        processGraph(frameCount, left, right, done);
        if (failureCode.load() == noEngineFailure)
        {
            // A plug-in whose reported latency no longer matches its slot's planned latency marks
            // the block. The rest of this sub-block is then muted in 7.14, and an export render
            // fails.
            for (const auto& node : nodes)
                for (const auto& slot : node->chain)
                    if (slot.processor != nullptr && slot.processor->getLatencySamples() != slot.latency)
                        latencyChangedInBlock = true;
            if (latencyChangedInBlock && exportRender)
                setFailure(latencyChangedDuringExport, -1);
        }
        // A failure set by the graph or by the latency check ends the block in silence without
        // replacing the code.
        if (failureCode.load() != noEngineFailure)
            return fail(noEngineFailure, -1);

        float* subLeft = left + done;
        float* subRight = right + done;

        // 7.12 Pre-roll mute: the delay lines are still filling after a relocation.
        if (transportRunning && !monitoredNoteSounding && !inputMonitoringAudible)
            for (std::int64_t i = 0; i < std::min(m, preRollMuteRemaining); ++i)
                subLeft[i] = subRight[i] = 0.0f;

        // 7.13 Clicks.
        mixClicks(subLeft, subRight, frameCount, countInSubBlock);

        // 7.14 Fades and checks.
        for (std::int32_t i = 0; i < frameCount; ++i)
        {
            // Per sample, a latency change or pending silence mutes; otherwise a pending fade-in
            // scales up. With a 240-sample fade whose countdown starts at 240, the first faded
            // sample is scaled by 1/240 and the 240th by 1.
            if (latencyChangedInBlock || silenceCountdown > 0)
            {
                subLeft[i] = subRight[i] = 0.0f;
                if (silenceCountdown > 0)
                    --silenceCountdown;
            }
            else if (fadeInCountdown > 0)
            {
                const auto factor = static_cast<float>(static_cast<double>(fadeLength - fadeInCountdown + 1) /
                                                       static_cast<double>(fadeLength));
                subLeft[i] *= factor;
                subRight[i] *= factor;
                --fadeInCountdown;
            }
            // The check runs after the fades, so a non-finite sample that was muted to zero does
            // not fail the block.
            if (!std::isfinite(subLeft[i]) || !std::isfinite(subRight[i]))
                return fail(invalidAudio, -1);
            // Peaks are taken before the output preview is mixed in and before hard clipping, so
            // they can exceed 1.
            runningPeakLeft = std::max(runningPeakLeft, std::abs(subLeft[i]));
            runningPeakRight = std::max(runningPeakRight, std::abs(subRight[i]));
        }

        // 7.15 The output preview joins the finished sub-block.
        mixOutputPreview(subLeft, subRight, frameCount,
                         blockStartTime + static_cast<double>(done) / sampleRate);

        // 7.16 Advance.
        if (transportRunning)
        {
            // Only a running transport moves the position and uses up the pre-roll mute. The
            // clocks below advance even while stopped or counting in.
            position += m;
            preRollMuteRemaining = std::max<std::int64_t>(0, preRollMuteRemaining - m);
        }
        done += frameCount;
        framesRendered.fetch_add(static_cast<std::uint64_t>(m), std::memory_order_relaxed);
        clockCursor = blockStartTime + static_cast<double>(done) / sampleRate;
        performanceClock.store(performanceClock.load(std::memory_order_relaxed) +
                                   static_cast<double>(m) / sampleRate,
                               std::memory_order_relaxed);
        // Follows the new position; 0 without a schedule.
        storedQuarterPosition = scheduleInUse != nullptr ? scheduleInUse->quarterAtSample(position) : 0.0;
        finishMidiHistorySubBlock();

        // 7.17 The end of a count-in starts the arrangement where the play began.
        bool countInEnded = false;
        // When the count-in ends, the click state is reset and playbackStartTime records the
        // device time at which the arrangement begins. Each node is handed the chase state saved
        // for the play position when the schedule was applied.
        if (countInSubBlock)
        {
            transportRunning = true;
            countInElapsed += m;
            countInRemaining.store(countInTotal - countInElapsed);
            if (countInElapsed >= countInTotal)
            {
                countInEnded = true;
                lastClickedBeat = -1;
                clickFramesRemaining = 0;
                playbackStartTime.store(clockCursor);
                for (std::size_t index = 0; index < nodes.size() && index < maxGraphNodes; ++index)
                {
                    nodes[index]->pendingChase = playStartStates[index];
                    nodes[index]->chasePending = true;
                }
            }
        }
        endTakeSubBlock(countInEnded);
    }

    // 8. A loop that ends exactly with the block wraps now, keeping the delay lines.
    if (transportRunning && loopEnabled && position >= loopEnd)
        relocate(loopStart, loopStartStates, false);

    // 10. The loudness meter refuses what is not finite.
    if (!outputMeter->feed(left, right, static_cast<std::size_t>(std::max(0, frames))))
        return fail(invalidAudio, -1);

    // 11. Hard clip, unless an offline render asked for the raw signal.
    if (outputHardClip)
    {
        // Clipping comes after the meter feed and the peak capture, so both see the unclipped
        // signal.
        for (std::int32_t i = 0; i < frames; ++i)
        {
            left[i] = std::clamp(left[i], -1.0f, 1.0f);
            right[i] = std::clamp(right[i], -1.0f, 1.0f);
        }
    }

    // 12. Held notes.
    std::uint64_t held = 0;
    // Negative note counts add nothing.
    for (const auto& node : nodes)
        held += static_cast<std::uint64_t>(std::max(0, node->currentState.noteCount));
    heldNotes.store(held, std::memory_order_relaxed);

    // 13-14. Publish.
    publishedPosition.exchange(position);
    // Peaks are published as the bit patterns of floats in 32-bit atomics.
    outputPeakLeftBits.exchange(std::bit_cast<std::uint32_t>(runningPeakLeft));
    outputPeakRightBits.exchange(std::bit_cast<std::uint32_t>(runningPeakRight));
    publishPlayhead();

    // 15. Lets the history's reader see time pass even when nobody plays.
    appendMidiHistoryClock();
    return true;
}

} // namespace quillvane
